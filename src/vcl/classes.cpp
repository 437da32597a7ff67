#include "vcl/classes.h"
#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->owned_.push_back(this);
}

TComponent::~TComponent()
{
    while (!owned_.empty()) {
        TComponent* last = owned_.back();
        owned_.pop_back();
        last->owner_ = nullptr;
        delete last;
    }
    if (owner_) owner_->removeOwned(this);
}

void TComponent::removeOwned(TComponent* c)
{
    owned_.erase(std::remove(owned_.begin(), owned_.end(), c), owned_.end());
}

TComponent* TComponent::FindComponent(const QString& name) const
{
    for (TComponent* c : owned_)
        if (c->name_.compare(name, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

}  // namespace vcl
