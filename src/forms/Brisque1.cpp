#include "forms/Brisque1.h"

TAboutBox* AboutBox = nullptr;

const PublishedTable& TAboutBox::Published()
{
    using C = TAboutBox;
    static const PublishedTable table{
        {
            published("FormCreate", &C::FormCreate),
            published("EmailClick", &C::EmailClick),
            published("URLClick", &C::URLClick),
        },
        {
            published("Panel1", &C::Panel1),
            published("OKButton", &C::OKButton),
            published("ProgramIcon", &C::ProgramIcon),
            published("ProductName", &C::ProductName),
            published("Copyright", &C::Copyright),
            published("Comments1", &C::Comments1),
            published("Comments2", &C::Comments2),
            published("Targetversion", &C::Targetversion),
            published("Email", &C::Email),
            published("URL", &C::URL),
        },
    };
    return table;
}

TAboutBox::TAboutBox(TComponent* owner) : TForm(owner)
{
    loadLayout(":/forms/Brisque1.form", "TAboutBox", Published());
    DoCreate();
}

void TAboutBox::FormCreate(TObject*)
{
    Targetversion->SetCaption("(16 bit version)");
}

void TAboutBox::EmailClick(TObject*) {}

void TAboutBox::URLClick(TObject*) {}
