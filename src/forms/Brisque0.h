#pragma once
// The main window of the picture viewer.
#include "vcl/filectrl.h"
#include "vcl/forms.h"
#include "vcl/header.h"
#include "vcl/menus.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"
#include "vcl/tabs.h"

using namespace vcl;

class TMainWnd : public TForm {
public:
    explicit TMainWnd(TComponent* owner);
    static const PublishedTable& Published();

    TPanel* StatusBar = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* MnuFile = nullptr;
    TMenuItem* MnuFileExit = nullptr;
    TMenuItem* MnuOptions = nullptr;
    TMenuItem* MnuHelp = nullptr;
    TMenuItem* MnuHelpAbout = nullptr;
    TTabSet* DriveTabs = nullptr;
    TPanel* ToolBar = nullptr;
    TSpeedButton* BtnExit = nullptr;
    TSpeedButton* BtnHelp = nullptr;
    TMenuItem* MnuOptZoom = nullptr;
    TSpeedButton* BtnZoom = nullptr;
    TImage* ImgFloppyDisk = nullptr;
    TImage* ImgFixedDisk = nullptr;
    TImage* ImgNetworkDisk = nullptr;
    TMenuItem* MnuOptToolbar = nullptr;
    TMenuItem* MnuOptSizebar = nullptr;
    TMenuItem* N2 = nullptr;
    TSpeedButton* BtnToolbar = nullptr;
    TSpeedButton* BtnSizebar = nullptr;
    TMenuItem* MnuFileOpen = nullptr;
    TMenuItem* MnuOptIcons = nullptr;
    TMenuItem* MnuOptBitmaps = nullptr;
    TMenuItem* MnuOptMetafiles = nullptr;
    TMenuItem* N4 = nullptr;
    TSpeedButton* BtnOpen = nullptr;
    TPanel* Panel1 = nullptr;
    TScrollBox* ImageScrollBox = nullptr;
    TFileListBox* FileList = nullptr;
    THeader* SizeBar = nullptr;
    TImage* Image = nullptr;
    TDirectoryOutline* DirList = nullptr;
    TMenuItem* MnuHelpIndex = nullptr;
    TMenuItem* MnuHelpMenu = nullptr;
    TMenuItem* MnuHelpToolbar = nullptr;
    TMenuItem* MnuHelpSelect = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* N3 = nullptr;
    TImage* ImgCDROM = nullptr;
    TImage* ImgUnknownDisk = nullptr;
    TImage* ImgRAMDisk = nullptr;

    // Published handlers.
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void MnuFileExitClick(TObject* Sender);
    void MnuHelpAboutClick(TObject* Sender);
    void MnuOptZoomClick(TObject* Sender);
    void DriveTabsChange(TObject* Sender, int NewTab, bool& AllowChange);
    void DriveTabsDrawTab(TObject* Sender, TCanvas* TabCanvas, QRect R, int Index, bool Selected);
    void DriveTabsMeasureTab(TObject* Sender, int Index, int& TabWidth);
    void DirListChange(TObject* Sender);
    void SetFileType(TObject* Sender);
    void SizeBarSized(TObject* Sender, int ASection, int AWidth);
    void FileListChange(TObject* Sender);
    void FileListDblClick(TObject* Sender);
    void FileListKeyPress(TObject* Sender, char& Key);
    void MnuOptToolbarClick(TObject* Sender);
    void MnuOptSizebarClick(TObject* Sender);
    void MnuHelpClick(TObject* Sender);

    void UpdateStatus();
    void UpdatePicture();
};

// The message for a failed shell open.
QString OpenErrorMessage(int code);

extern TMainWnd* MainWnd;
