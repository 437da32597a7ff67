#include "viewer_fixture.h"
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTest>

ViewerFixture::ViewerFixture(std::vector<TestDrive> drives, const QString& startDir, bool start)
    : drives_(std::move(drives))
{
    std::vector<rtl::DriveInfo> table;
    QByteArray startHost;
    for (const TestDrive& d : drives_) {
        rtl::DriveInfo info;
        info.letter = QChar(d.letter);
        info.kind = d.kind;
        if (d.readable) {
            QString f = root_.path() + "/drive" + QChar(d.letter);
            QDir().mkpath(f);
            info.mountPoint = QFile::encodeName(f);
            if (startHost.isEmpty()) {
                QDir().mkpath(f + "/" + startDir);
                startHost = QFile::encodeName(f + "/" + startDir);
            }
        }
        info.fsType = "ext4";
        table.push_back(info);
    }
    rtl::Dos::install(table, startHost);
    win::setShell(&shell);
    win::setHelpEngine(&help);
    oldHook_ = vcl::setMessageHook([this](const vcl::MessageRequest& r) {
        boxes.push_back(r);
        return 1;
    });
    if (start) startViewer();
}

void ViewerFixture::startViewer()
{
    vcl::InitializeLibrary();
    vcl::Application->SetTitle("Picture Viewer");
    vcl::Application->SetHelpFile("Brisquel.hlp");
    vcl::Application->CreateForm(MainWnd);
    vcl::Application->CreateForm(AboutBox);
    MainWnd->Show();
    QCoreApplication::processEvents();
}

ViewerFixture::~ViewerFixture()
{
    if (vcl::Application) {
        vcl::Application->Shutdown();
        delete vcl::Application;
        vcl::Application = nullptr;
    }
    MainWnd = nullptr;
    AboutBox = nullptr;
    if (vcl::Screen && vcl::Screen->Cursor() != vcl::crDefault) vcl::Screen->SetCursor(vcl::crDefault);
    delete vcl::Screen;
    vcl::Screen = nullptr;
    win::setShell(nullptr);
    win::setHelpEngine(nullptr);
    vcl::setMessageHook(oldHook_);
    QDir::setCurrent(QDir::tempPath());
}

QString ViewerFixture::folder(char letter) const
{
    return root_.path() + "/drive" + QChar(letter);
}

QString ViewerFixture::makeFile(char letter, const QString& relPath, const QByteArray& bytes)
{
    QString path = folder(letter) + "/" + relPath;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

void ViewerFixture::select(const QString& name)
{
    QListWidget* l = MainWnd->FileList->List();
    auto items = l->findItems(name, Qt::MatchExactly);
    QVERIFY2(!items.isEmpty(), qPrintable("no item " + name));
    QRect r = l->visualItemRect(items.first());
    QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, r.center());
}

QByteArray tinyBmp(int w, int h, QRgb color)
{
    const int stride = (w * 3 + 3) & ~3;
    const int size = 54 + stride * h;
    QByteArray b(size, '\0');
    auto put16 = [&](int off, int v) { b[off] = char(v & 255); b[off + 1] = char((v >> 8) & 255); };
    auto put32 = [&](int off, int v) { put16(off, v & 0xFFFF); put16(off + 2, (v >> 16) & 0xFFFF); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    put16(26, 1);
    put16(28, 24);
    put32(34, stride * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int o = 54 + y * stride + x * 3;
            b[o] = char(qBlue(color));
            b[o + 1] = char(qGreen(color));
            b[o + 2] = char(qRed(color));
        }
    return b;
}
