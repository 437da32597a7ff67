#include "win/help.h"

#include "win/help_file.h"
#include "rtl/fileio.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <optional>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
// The help folder as the host spells it: bytes, which need not be UTF-8 (a
// Latin-1 home folder).
QByteArray helpFolderBytes();

namespace {

const QString fallbackTitle = QStringLiteral("Brisquel Help");

QString htmlParagraphs(const QStringList& paragraphs)
{
    QString html;
    for (const QString& p : paragraphs) html += QStringLiteral("<p>") + p.toHtmlEscaped() + QStringLiteral("</p>\n");
    return html;
}

class HelpWindow : public QWidget {
public:
    HelpWindow()
    {
        setObjectName(QStringLiteral("BrisquelHelpWindow"));
        setWindowFlag(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        // Help must never keep the program alive once its main window is gone.
        setAttribute(Qt::WA_QuitOnClose, false);
        setWindowTitle(fallbackTitle);

        contents_ = new QPushButton(QStringLiteral("&Contents"), this);
        contents_->setObjectName(QStringLiteral("contentsButton"));
        back_ = new QPushButton(QStringLiteral("&Back"), this);
        back_->setObjectName(QStringLiteral("backButton"));
        // The desktop's Back key too; a button's own shortcut would replace Alt+B.
        auto* backKey = new QShortcut(QKeySequence::Back, this);
        connect(backKey, &QShortcut::activated, back_, &QPushButton::animateClick);
        text_ = new QTextBrowser(this);
        text_->setObjectName(QStringLiteral("helpText"));
        text_->setOpenLinks(false);
        text_->setOpenExternalLinks(false);

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(contents_);
        buttons->addWidget(back_);
        buttons->addStretch(1);
        auto* layout = new QVBoxLayout(this);
        layout->addLayout(buttons);
        layout->addWidget(text_, 1);

        connect(contents_, &QPushButton::clicked, this, [this] { showKey(QStringLiteral("index"), true); });
        connect(back_, &QPushButton::clicked, this, [this] { back(); });
        connect(text_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
            if (url.scheme() == QLatin1String("help")) showKey(url.path(), true);
        });
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
        connect(close, &QShortcut::activated, this, &QWidget::close);

        // No larger than the screen, with room for the window's frame.
        QSize size(560, 480);
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
            size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
        resize(size);
        updateButtons();
    }

    void setDocument(HelpDocument doc, const QString& fileName)
    {
        if (fileName.compare(fileName_, Qt::CaseInsensitive) != 0 || !doc_) {
            history_.clear();
            current_.clear();
        }
        fileName_ = fileName;
        doc_ = std::move(doc);
        setWindowTitle(doc_->title());
    }

    // Shows what could not be opened; the window then holds no file.
    void showFailure(const QString& fileName, const QStringList& paragraphs)
    {
        doc_.reset();
        fileName_ = fileName;
        history_.clear();
        current_.clear();
        setWindowTitle(fallbackTitle);
        text_->setHtml(htmlParagraphs(paragraphs));
        updateButtons();
    }

    bool showKey(const QString& key, bool remember)
    {
        if (!doc_) return false;
        const HelpTopic* topic = doc_->byKey(key);
        // The topic shown already ("index" may be the first topic) is no step back.
        if (remember && !current_.isEmpty() && (!topic || current_ != topic->key())) history_.push_back(current_);
        if (!topic) {
            current_.clear();
            text_->setHtml(htmlParagraphs({QStringLiteral("There is no topic with context number %1.").arg(key)}) +
                           QStringLiteral("<p><a href=\"help:index\">Contents</a></p>"));
            updateButtons();
            return false;
        }
        current_ = topic->key();
        text_->setHtml(topic->html);
        updateButtons();
        return true;
    }

    void back()
    {
        if (history_.empty()) return;
        const QString key = history_.back();
        history_.pop_back();
        showKey(key, false);
    }

    void present()
    {
        if (isMinimized()) showNormal();
        else show();
        raise();
        activateWindow();
        // The keys page through the topic at once.
        text_->setFocus(Qt::OtherFocusReason);
    }

private:
    void updateButtons()
    {
        contents_->setEnabled(doc_.has_value());
        back_->setEnabled(doc_.has_value() && !history_.empty());
    }

    QTextBrowser* text_;
    QPushButton* contents_;
    QPushButton* back_;
    std::optional<HelpDocument> doc_;
    QString fileName_;
    QString current_;                 // key of the topic shown, empty for a message
    std::vector<QString> history_;
};

bool isBareName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char(':'));
}

QString reasonOf(int err)
{
    QString r = QString::fromLocal8Bit(std::strerror(err));
    return r.isEmpty() ? r : r + QLatin1Char('.');
}

// The help folder's file of that name: exact spelling first, then any case,
// as DOS names are. Empty, with *err set, when there is none.
QByteArray findInFolder(const QByteArray& folder, const QString& name, int* err)
{
    const QByteArray exact = folder + '/' + QFile::encodeName(name);
    struct stat st {};
    if (::stat(exact.constData(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
    *err = ENOENT;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) {
        *err = errno;
        return {};
    }
    QByteArray found;
    while (const dirent* e = ::readdir(dir)) {
        const QByteArray entry(e->d_name);
        if (QString::fromUtf8(entry).compare(name, Qt::CaseInsensitive) != 0) continue;
        if (::stat((folder + '/' + entry).constData(), &st) == 0 && S_ISREG(st.st_mode) && (found.isEmpty() || entry < found))
            found = entry;
    }
    ::closedir(dir);
    return found.isEmpty() ? QByteArray() : folder + '/' + found;
}

// Loads the named help file from the help folder, or says why not in paragraphs for the window.
std::optional<HelpDocument> loadHelpFile(const QString& name, QStringList* why)
{
    const QString cannot = QStringLiteral("Cannot open the help file %1.").arg(name);
    const QString folder = helpFileDirectory();
    if (!isBareName(name)) {
        *why = {cannot, QStringLiteral("Help files are read only from the program's help folder, %1, and are named without a folder.")
                            .arg(QDir::toNativeSeparators(folder))};
        return std::nullopt;
    }
    int err = 0;
    const QByteArray path = findInFolder(helpFolderBytes(), name, &err);
    if (path.isEmpty()) {
        if (err == ENOENT)
            *why = {cannot, QStringLiteral("It is not in the program's help folder, %1.").arg(QDir::toNativeSeparators(folder))};
        else
            *why = {cannot, QStringLiteral("The program's help folder, %1, cannot be read: %2")
                                .arg(QDir::toNativeSeparators(folder), reasonOf(err))};
        return std::nullopt;
    }
    int readErr = 0;
    const std::optional<QByteArray> bytes = rtl::readRegularFile(path, HelpDocument::MaxFileSize, &readErr);
    if (!bytes) {
        *why = {cannot, readErr == EFBIG ? QStringLiteral("It is not a valid help file: %1.").arg(HelpDocument::tooLarge())
                                         : reasonOf(readErr)};
        return std::nullopt;
    }
    HelpDocument doc;
    QString error;
    if (!doc.parse(*bytes, &error)) {
        *why = {cannot, QStringLiteral("It is not a valid help file: %1.").arg(error)};
        return std::nullopt;
    }
    return doc;
}

class WindowHelpEngine : public HelpEngine {
public:
    ~WindowHelpEngine() override
    {
        // At exit the application may be gone already; its widgets must not be touched then.
        if (QCoreApplication::instance()) delete window_.data();
    }

    bool WinHelp(quintptr, const QString& helpFile, unsigned command, quint32 data) override
    {
        try {
            switch (command) {
            case HELP_QUIT:
                delete window_.data();
                return true;
            case HELP_INDEX:
            case HELP_CONTEXT: {
                if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
                if (!window_) window_ = new HelpWindow;
                QStringList why;
                std::optional<HelpDocument> doc = loadHelpFile(helpFile, &why);
                bool shown = false;
                if (!doc) {
                    window_->showFailure(helpFile, why);
                } else {
                    window_->setDocument(std::move(*doc), helpFile);
                    shown = window_->showKey(command == HELP_INDEX ? QStringLiteral("index") : QString::number(data), true);
                }
                window_->present();
                return shown;
            }
            default:
                return false;
            }
        } catch (...) {
            return false;
        }
    }

    QWidget* window() const { return window_.data(); }

private:
    QPointer<HelpWindow> window_;
};

WindowHelpEngine& realEngine()
{
    static WindowHelpEngine engine;
    return engine;
}

HelpEngine* installedEngine = nullptr;
QByteArray helpDirectoryOverride;  // host bytes

}  // namespace

HelpEngine& helpEngine()
{
    return installedEngine ? *installedEngine : realEngine();
}

void setHelpEngine(HelpEngine* e)
{
    installedEngine = e;
}

bool RecordingHelpEngine::WinHelp(quintptr window, const QString& helpFile, unsigned command, quint32 data)
{
    calls.push_back({window, helpFile, command, data});
    return result;
}

namespace {
// Where the program was started from, read once at start-up: an upgrade that
// replaces the program while it runs leaves the link "<path> (deleted)", and
// without /proc there is no link at all.
QByteArray programPath()
{
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return {};
    return QByteArray(buf, n);
}
const QByteArray startedFrom = programPath();
}  // namespace

QByteArray helpFolderOf(const QByteArray& program)
{
    QByteArray path = program;
    if (path.endsWith(" (deleted)")) path.chop(10);
    // The build tree copies the help file to the same place relative to the
    // binary: <prefix>/bin/brisquel, <prefix>/share/brisquel.
    const QByteArray bin = path.left(std::max<qsizetype>(0, path.lastIndexOf('/')));
    const QByteArray prefix = bin.left(std::max<qsizetype>(0, bin.lastIndexOf('/')));
    return prefix + "/share/brisquel";
}

QByteArray helpFolderBytes()
{
    if (!helpDirectoryOverride.isEmpty()) return helpDirectoryOverride;
    // Not QCoreApplication::applicationDirPath() first: help may be asked for before or after the application object lives.
    if (startedFrom.isEmpty() && QCoreApplication::instance())
        return helpFolderOf(QFile::encodeName(QCoreApplication::applicationFilePath()));
    return helpFolderOf(startedFrom);
}

QString helpFileDirectory()
{
    return QFile::decodeName(helpFolderBytes());
}

void setHelpFileDirectory(const QString& dir)
{
    helpDirectoryOverride = QFile::encodeName(dir);
}

void setHelpFolderBytes(const QByteArray& hostDir)
{
    helpDirectoryOverride = hostDir;
}

QWidget* helpWindow()
{
    return realEngine().window();
}

}  // namespace win
