#include "forms/Brisque0.h"
#include "forms/Brisque1.h"
#include "rtl/dos.h"
#include "rtl/sysutils.h"
#include "vcl/dialogs.h"
#include "win/drives.h"
#include "win/help.h"
#include "win/shell.h"

TMainWnd* MainWnd = nullptr;

static int registerForms()
{
    Q_INIT_RESOURCE(forms);
    return 0;
}
[[maybe_unused]] static const int formsRegistered = registerForms();

const PublishedTable& TMainWnd::Published()
{
    using C = TMainWnd;
    static const PublishedTable table{
        {
            published("FormCreate", &C::FormCreate),
            published("FormDestroy", &C::FormDestroy),
            published("MnuFileExitClick", &C::MnuFileExitClick),
            published("MnuHelpAboutClick", &C::MnuHelpAboutClick),
            published("MnuOptZoomClick", &C::MnuOptZoomClick),
            published("DriveTabsChange", &C::DriveTabsChange),
            published("DriveTabsDrawTab", &C::DriveTabsDrawTab),
            published("DriveTabsMeasureTab", &C::DriveTabsMeasureTab),
            published("DirListChange", &C::DirListChange),
            published("SetFileType", &C::SetFileType),
            published("SizeBarSized", &C::SizeBarSized),
            published("FileListChange", &C::FileListChange),
            published("FileListDblClick", &C::FileListDblClick),
            published("FileListKeyPress", &C::FileListKeyPress),
            published("MnuOptToolbarClick", &C::MnuOptToolbarClick),
            published("MnuOptSizebarClick", &C::MnuOptSizebarClick),
            published("MnuHelpClick", &C::MnuHelpClick),
        },
        {
            published("StatusBar", &C::StatusBar),
            published("MainMenu1", &C::MainMenu1),
            published("MnuFile", &C::MnuFile),
            published("MnuFileExit", &C::MnuFileExit),
            published("MnuOptions", &C::MnuOptions),
            published("MnuHelp", &C::MnuHelp),
            published("MnuHelpAbout", &C::MnuHelpAbout),
            published("DriveTabs", &C::DriveTabs),
            published("ToolBar", &C::ToolBar),
            published("BtnExit", &C::BtnExit),
            published("BtnHelp", &C::BtnHelp),
            published("MnuOptZoom", &C::MnuOptZoom),
            published("BtnZoom", &C::BtnZoom),
            published("ImgFloppyDisk", &C::ImgFloppyDisk),
            published("ImgFixedDisk", &C::ImgFixedDisk),
            published("ImgNetworkDisk", &C::ImgNetworkDisk),
            published("MnuOptToolbar", &C::MnuOptToolbar),
            published("MnuOptSizebar", &C::MnuOptSizebar),
            published("N2", &C::N2),
            published("BtnToolbar", &C::BtnToolbar),
            published("BtnSizebar", &C::BtnSizebar),
            published("MnuFileOpen", &C::MnuFileOpen),
            published("MnuOptIcons", &C::MnuOptIcons),
            published("MnuOptBitmaps", &C::MnuOptBitmaps),
            published("MnuOptMetafiles", &C::MnuOptMetafiles),
            published("N4", &C::N4),
            published("BtnOpen", &C::BtnOpen),
            published("Panel1", &C::Panel1),
            published("ImageScrollBox", &C::ImageScrollBox),
            published("FileList", &C::FileList),
            published("SizeBar", &C::SizeBar),
            published("Image", &C::Image),
            published("DirList", &C::DirList),
            published("MnuHelpIndex", &C::MnuHelpIndex),
            published("MnuHelpMenu", &C::MnuHelpMenu),
            published("MnuHelpToolbar", &C::MnuHelpToolbar),
            published("MnuHelpSelect", &C::MnuHelpSelect),
            published("N1", &C::N1),
            published("N3", &C::N3),
            published("ImgCDROM", &C::ImgCDROM),
            published("ImgUnknownDisk", &C::ImgUnknownDisk),
            published("ImgRAMDisk", &C::ImgRAMDisk),
        },
    };
    return table;
}

TMainWnd::TMainWnd(TComponent* owner) : TForm(owner)
{
    loadLayout(":/forms/Brisque0.form", "TMainWnd", Published());
    DoCreate();
}

// ---- start-up and shutdown ------------------------------------------------------

void TMainWnd::FormCreate(TObject*)
{
    // The drive tabs, with the tree's drive selected.
    for (int n = 0; n <= 25; ++n) {
        const QChar letter(char16_t('a' + n));
        TImage* picture = nullptr;
        switch (win::GetDriveType(n)) {
        case win::DRIVE_REMOVABLE: picture = ImgFloppyDisk; break;
        case win::DRIVE_FIXED: picture = ImgFixedDisk; break;
        case win::DRIVE_REMOTE: picture = ImgNetworkDisk; break;
        default: continue;
        }
        int index = DriveTabs->Tabs().Add(letter, picture->Picture().Graphic());
        if (DirList->Drive().toUpper() == letter.toUpper()) DriveTabs->SetTabIndex(index);
    }
    SizeBar->SetSectionWidth(0, DirList->Width());
    SizeBar->SetSectionWidth(1, FileList->Width());
    UpdateStatus();
}

void TMainWnd::FormDestroy(TObject*)
{
    Application->HelpCommand(win::HELP_QUIT, 0);
}

void TMainWnd::MnuFileExitClick(TObject*)
{
    Close();
}

// ---- drive tabs ---------------------------------------------------------------------

void TMainWnd::DriveTabsMeasureTab(TObject*, int Index, int& TabWidth)
{
    auto* graphic = static_cast<TGraphic*>(DriveTabs->Tabs().Objects(Index));
    TabWidth = TabWidth + graphic->Width() + 8;
}

void TMainWnd::DriveTabsDrawTab(TObject*, TCanvas* TabCanvas, QRect R, int Index, bool)
{
    auto* graphic = static_cast<TGraphic*>(DriveTabs->Tabs().Objects(Index));
    TabCanvas->Draw(R.left(), R.top() + 6, graphic);
    TabCanvas->TextOut(R.left() + graphic->Width() + 4, R.top(), DriveTabs->Tabs().Strings(Index));
}

void TMainWnd::DriveTabsChange(TObject*, int NewTab, bool& AllowChange)
{
    Screen->SetCursor(crHourGlass);
    const QChar letter = DriveTabs->Tabs().Strings(NewTab)[0];
    const int number = letter.unicode() - 96;
    if (rtl::Dos::instance().diskSize(number) < 0)
        AllowChange = false;
    else
        DirList->SetDrive(letter);
    Screen->SetCursor(crDefault);
}

// ---- directory tree and file list ------------------------------------------------------

void TMainWnd::DirListChange(TObject*)
{
    Screen->SetCursor(crHourGlass);
    // The host's spelling: the tree's lower-case path could name a twin.
    FileList->SetDirectory(DirList->ExactDirectory());
    Repaint();
    Screen->SetCursor(crDefault);
}

void TMainWnd::SetFileType(TObject* Sender)
{
    if (Sender == MnuOptIcons)
        MnuOptIcons->SetChecked(!MnuOptIcons->Checked());
    else if (Sender == MnuOptBitmaps)
        MnuOptBitmaps->SetChecked(!MnuOptBitmaps->Checked());
    else if (Sender == MnuOptMetafiles)
        MnuOptMetafiles->SetChecked(!MnuOptMetafiles->Checked());
    FileList->SetMask("");
    if (MnuOptIcons->Checked()) FileList->SetMask(FileList->Mask() + "*" + ".ico");
    if (MnuOptBitmaps->Checked()) FileList->SetMask(FileList->Mask() + ";*" + ".bmp");
    if (MnuOptMetafiles->Checked()) FileList->SetMask(FileList->Mask() + ";*" + ".wmf");
}

// ---- size bar and bar toggles ---------------------------------------------------------

void TMainWnd::SizeBarSized(TObject*, int, int)
{
    DirList->SetWidth(SizeBar->SectionWidth(0));
    FileList->SetWidth(SizeBar->SectionWidth(1));
}

void TMainWnd::MnuOptToolbarClick(TObject*)
{
    ToolBar->SetVisible(!ToolBar->Visible());
    MnuOptToolbar->SetChecked(ToolBar->Visible());
    BtnToolbar->SetDown(ToolBar->Visible());
}

void TMainWnd::MnuOptSizebarClick(TObject*)
{
    SizeBar->SetVisible(!SizeBar->Visible());
    MnuOptSizebar->SetChecked(SizeBar->Visible());
    BtnSizebar->SetDown(SizeBar->Visible());
}

// ---- status line and preview --------------------------------------------------------------

static bool FileExists(const QString& path)
{
    rtl::SearchRec rec;
    return !path.isEmpty() && rtl::Dos::instance().findFirst(path, 0, rec) == 0;
}

void TMainWnd::UpdateStatus()
{
    const bool hasSelection = FileList->ItemIndex() >= 0;
    MnuFileOpen->SetEnabled(hasSelection);
    BtnOpen->SetEnabled(hasSelection);
    QString text;
    if (hasSelection) {
        rtl::SearchRec rec;
        if (rtl::Dos::instance().findFirst(FileList->FileName(), 0, rec) != 0)
            text = rtl::LowerCase(FileList->FileName()) + " (not found)";
        else
            text = rtl::Format("%s %s %d bytes",
                               {rtl::LowerCase(FileList->FileName()),
                                rtl::FormatDateTime("yyyy\"-\"mm\"-\"dd hh\":\"nn", rtl::FileDateToDateTime(rec.time)),
                                rec.size});
    } else {
        text = rtl::LowerCase(DirList->Directory());
    }
    StatusBar->SetCaption(text);
}

void TMainWnd::UpdatePicture()
{
    if (FileExists(FileList->FileName())) {
        Image->Picture().LoadFromFile(FileList->FileName());
        Image->SetVisible(true);
    } else {
        Image->SetVisible(false);
    }
}

void TMainWnd::FileListChange(TObject*)
{
    UpdateStatus();
    UpdatePicture();
}

void TMainWnd::MnuOptZoomClick(TObject*)
{
    Image->SetStretch(!Image->Stretch());
    Image->SetAutoSize(!Image->Stretch());
    Image->SetAlign(Image->Stretch() ? alClient : alNone);
    MnuOptZoom->SetChecked(Image->Stretch());
    BtnZoom->SetDown(Image->Stretch());
    UpdatePicture();
}

// ---- opening the selected file -----------------------------------------------------------

QString OpenErrorMessage(int code)
{
    switch (code) {
    case 8: return "Insufficient memory";
    case 31: return "No association for this file type";
    default: return "Unable to open this file";
    }
}

void TMainWnd::FileListDblClick(TObject*)
{
    if (FileList->ItemIndex() < 0) return;
    Screen->SetCursor(crHourGlass);
    // The shell's answer is a 16-bit instance handle.
    const quint16 result = quint16(win::shell().ShellExecute(quintptr(FileList->Widget()->winId()), nullptr,
                                                             FileList->FileName(), QString(""),
                                                             FileList->Directory(), win::SW_SHOW));
    Screen->SetCursor(crDefault);
    if (result >= 32) return;
    MessageDlg(OpenErrorMessage(result), mtError, mbOK, 0);
}

void TMainWnd::FileListKeyPress(TObject* Sender, char& Key)
{
    if (Key == 13) FileListDblClick(Sender);
}

// ---- help and about ---------------------------------------------------------------------------

void TMainWnd::MnuHelpClick(TObject* Sender)
{
    Screen->SetCursor(crHourGlass);
    if (Sender == MnuHelpMenu)
        Application->HelpCommand(win::HELP_CONTEXT, 10);
    else if (Sender == MnuHelpToolbar)
        Application->HelpCommand(win::HELP_CONTEXT, 20);
    else if (Sender == MnuHelpSelect)
        Application->HelpCommand(win::HELP_CONTEXT, 30);
    else
        Application->HelpCommand(win::HELP_INDEX, 0);
    Screen->SetCursor(crDefault);
}

void TMainWnd::MnuHelpAboutClick(TObject*)
{
    AboutBox->ShowModal();
}
