#pragma once
// The About box.
#include "vcl/forms.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

using namespace vcl;

class TAboutBox : public TForm {
public:
    explicit TAboutBox(TComponent* owner);
    static const PublishedTable& Published();

    TPanel* Panel1 = nullptr;
    TBitBtn* OKButton = nullptr;
    TImage* ProgramIcon = nullptr;
    TLabel* ProductName = nullptr;
    TLabel* Copyright = nullptr;
    TLabel* Comments1 = nullptr;
    TLabel* Comments2 = nullptr;
    TLabel* Targetversion = nullptr;
    TLabel* Email = nullptr;
    TLabel* URL = nullptr;

    void FormCreate(TObject* Sender);
    void EmailClick(TObject* Sender);
    void URLClick(TObject* Sender);
};

extern TAboutBox* AboutBox;
