#pragma once
// Base objects of the class library: components with names and owners, the
// event signatures, and the small value types the forms speak in.
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace vcl {

class TCanvas;

class TObject {
public:
    virtual ~TObject() = default;
};

// A component has a name and an owner; the owner destroys what it owns,
// the last created first.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const QString& Name() const { return name_; }
    void SetName(const QString& name) { name_ = name; }
    TComponent* Owner() const { return owner_; }
    TComponent* FindComponent(const QString& name) const;
    const std::vector<TComponent*>& Components() const { return owned_; }

    // Called by the loader once every property of the component is set.
    virtual void Loaded() {}

private:
    void removeOwned(TComponent* c);

    QString name_;
    TComponent* owner_ = nullptr;
    std::vector<TComponent*> owned_;
};

// Event types. Parameters passed by reference are in-out.
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TTabChangeEvent = std::function<void(TObject* Sender, int NewTab, bool& AllowChange)>;
using TDrawTabEvent = std::function<void(TObject* Sender, TCanvas* TabCanvas, QRect R, int Index, bool Selected)>;
using TMeasureTabEvent = std::function<void(TObject* Sender, int Index, int& TabWidth)>;
using TSectionEvent = std::function<void(TObject* Sender, int ASection, int AWidth)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

// Fires an event if one is bound.
template <class F, class... A>
void fire(const F& f, A&&... args)
{
    if (f) f(std::forward<A>(args)...);
}

}  // namespace vcl
