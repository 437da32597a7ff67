// The help engine's window over the shipped help file, and the help file reader.
#include "win/help.h"
#include "win/help_file.h"

#include <QScrollBar>
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win;

namespace {

const QString shipped = QStringLiteral(BRISQUEL_SOURCE_DIR "/src/res");

QTextBrowser* helpText()
{
    QWidget* w = helpWindow();
    return w ? w->findChild<QTextBrowser*>(QStringLiteral("helpText")) : nullptr;
}

QString shownText()
{
    QTextBrowser* t = helpText();
    return t ? t->toPlainText() : QString();
}

int helpWindowsOpen()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("BrisquelHelpWindow")) ++n;
    return n;
}

// Clicks the link whose text is `label` in the help window.
void clickLink(const QString& label)
{
    QTextBrowser* t = helpText();
    QVERIFY(t);
    QTextCursor c = t->document()->find(label);
    QVERIFY2(!c.isNull(), qPrintable(label));
    QVERIFY(c.charFormat().isAnchor());
    c.setPosition(c.selectionStart() + 1);
    t->ensureCursorVisible();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->cursorRect(c).center());
}

}  // namespace

class WinHelpTest : public QObject {
    Q_OBJECT

    QTemporaryDir browsed_;
    QTemporaryDir emptyDir_;

private Q_SLOTS:
    void initTestCase()
    {
        // The viewer browses a folder that holds a help file of the same name.
        QFile planted(browsed_.filePath(QStringLiteral("Brisquel.hlp")));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(".title Planted\n.topic index PLANTED CONTENTS\nPLANTED TEXT\n.topic 10 PLANTED TOPIC\nPLANTED TEXT\n");
        planted.close();
        QVERIFY(QDir::setCurrent(browsed_.path()));
    }

    void cleanup()
    {
        helpEngine().WinHelp(0, QStringLiteral("Brisquel.hlp"), HELP_QUIT, 0);
        setHelpFileDirectory({});
    }

    void requests_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("file");
        QTest::addColumn<unsigned>("command");
        QTest::addColumn<quint32>("data");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("shown");

        const QString damaged = QStringLiteral(BRISQUEL_SOURCE_DIR "/tests/fixtures/win/damaged");
        const QString bare = QStringLiteral("Brisquel.hlp");
        QTest::newRow("index") << shipped << bare << HELP_INDEX << 0u << true
                               << QStringList{"Contents", "Menu commands", "Tool bar, size bar and status line",
                                              "Selecting, viewing and opening files"};
        QTest::newRow("menu commands") << shipped << bare << HELP_CONTEXT << 10u << true
                                       << QStringList{"Menu commands", "Alt+X", "Ctrl+I", "Ctrl+B", "Ctrl+M", "Ctrl+T",
                                                      "Ctrl+S", "Ctrl+Z", "F1", "About..."};
        QTest::newRow("bars and status") << shipped << bare << HELP_CONTEXT << 20u << true
                                         << QStringList{"Tool bar, size bar and status line", "Sze bar", "filename",
                                                        "c:\\pictures\\house.bmp 1995-07-14 09:05 12345 bytes",
                                                        "c:\\pictures\\house.bmp (not found)"};
        QTest::newRow("selecting files") << shipped << bare << HELP_CONTEXT << 30u << true
                                         << QStringList{"Selecting, viewing and opening files", "Insufficient memory",
                                                        "No association for this file type", "Unable to open this file",
                                                        "Unknown picture file extension (.XYZ)", "Cannot open file",
                                                        "Bitmap image is not valid", "Icon image is not valid",
                                                        "Metafile is not valid"};
        QTest::newRow("name in other case") << shipped << "BRISQUEL.HLP" << HELP_CONTEXT << 20u << true
                                            << QStringList{"Sze bar"};
        QTest::newRow("unknown context") << shipped << bare << HELP_CONTEXT << 99u << false
                                         << QStringList{"There is no topic with context number 99."};
        QTest::newRow("missing file") << emptyDir_.path() << bare << HELP_INDEX << 0u << false
                                      << QStringList{"Cannot open the help file Brisquel.hlp."};
        QTest::newRow("damaged file") << damaged << bare << HELP_INDEX << 0u << false
                                      << QStringList{"Cannot open the help file Brisquel.hlp.", "line 5:", "40"};
        QTest::newRow("name with a folder") << shipped << "C:\\pictures\\Brisquel.hlp" << HELP_INDEX << 0u << false
                                            << QStringList{"Cannot open the help file C:\\pictures\\Brisquel.hlp."};
        QTest::newRow("relative name") << shipped << "../res/Brisquel.hlp" << HELP_INDEX << 0u << false
                                       << QStringList{"Cannot open the help file"};
    }

    void requests()
    {
        QFETCH(QString, folder);
        QFETCH(QString, file);
        QFETCH(unsigned, command);
        QFETCH(quint32, data);
        QFETCH(bool, result);
        QFETCH(QStringList, shown);

        setHelpFileDirectory(folder);
        bool answer = !result;
        try {
            answer = helpEngine().WinHelp(0, file, command, data);
        } catch (...) {
            QFAIL("WinHelp threw");
        }
        QCOMPARE(answer, result);

        // Reported by the help window itself: a separate, non-modal top-level window; no dialog of the viewer.
        QWidget* w = helpWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        QVERIFY(w->isWindow());
        QVERIFY(!w->parentWidget());
        QVERIFY(!w->isModal());
        QVERIFY(!QApplication::activeModalWidget());
        const QString text = shownText();
        for (const QString& s : shown) QVERIFY2(text.contains(s), qPrintable(s + "\n-- not in --\n" + text));
        QVERIFY2(!text.contains(QLatin1String("PLANTED")), "a help file of the browsed folder was read");
    }

    void oneWindowForAllRequests()
    {
        setHelpFileDirectory(shipped);
        QVERIFY(helpEngine().WinHelp(1, "Brisquel.hlp", HELP_INDEX, 0));
        QWidget* first = helpWindow();
        QVERIFY(helpEngine().WinHelp(1, "Brisquel.hlp", HELP_CONTEXT, 10));
        QVERIFY(!helpEngine().WinHelp(1, "Brisquel.hlp", HELP_CONTEXT, 12345));
        QVERIFY(helpEngine().WinHelp(1, "Brisquel.hlp", HELP_CONTEXT, 30));
        QCOMPARE(helpWindow(), first);
        QCOMPARE(helpWindowsOpen(), 1);
        QVERIFY(shownText().startsWith(QLatin1String("Selecting, viewing and opening files")));
        // The keys act on the topic at once: Page Down pages it, Space does
        // not press a button.
        QVERIFY(QTest::qWaitForWindowActive(helpWindow()));
        QTextBrowser* t = helpText();
        t->resize(t->width(), 120);
        QCOMPARE(QApplication::focusWidget(), t);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(t->verticalScrollBar()->value() > 0);
        QVERIFY(shownText().startsWith(QLatin1String("Selecting, viewing and opening files")));
    }

    void linksAndBack()
    {
        setHelpFileDirectory(shipped);
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_INDEX, 0));
        QVERIFY(QTest::qWaitForWindowExposed(helpWindow()));
        auto* back = helpWindow()->findChild<QPushButton*>(QStringLiteral("backButton"));
        auto* contents = helpWindow()->findChild<QPushButton*>(QStringLiteral("contentsButton"));
        QVERIFY(back && contents);
        QVERIFY(!back->isEnabled());

        clickLink(QStringLiteral("Tool bar, size bar and status line"));
        QTRY_VERIFY(shownText().startsWith(QLatin1String("Tool bar, size bar and status line")));
        QVERIFY(back->isEnabled());
        clickLink(QStringLiteral("contents"));  // topic 20 links back to the index
        QTRY_VERIFY(shownText().startsWith(QLatin1String("Contents")));

        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("Tool bar, size bar and status line")));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("Contents")));
        QVERIFY(!back->isEnabled());

        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_CONTEXT, 10));
        QTest::mouseClick(contents, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("Contents")));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("Menu commands")));

        // Back by its underlined letter, and by the desktop's own Back key.
        QVERIFY(QTest::qWaitForWindowActive(helpWindow()));
        for (const QKeyCombination key : {QKeyCombination(Qt::AltModifier, Qt::Key_B),
                                          QKeySequence(QKeySequence::Back)[0]}) {
            clickLink(QStringLiteral("Tool bar, size bar and status line"));
            QTRY_VERIFY(shownText().startsWith(QLatin1String("Tool bar, size bar and status line")));
            QTest::keyClick(helpWindow(), key.key(), key.keyboardModifiers());
            QTRY_VERIFY2(shownText().startsWith(QLatin1String("Menu commands")),
                         qPrintable(QKeySequence(key).toString()));
        }
    }

    // Without an index topic the first topic is the contents: asking for
    // the contents while it is shown leaves Back as it was.
    void firstTopicAsContents()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("Brisquel.hlp")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(".title T\n.topic 10 First\nSee [[20]].\n.topic 20 Second\nBack to [[index]].\n");
        f.close();
        setHelpFileDirectory(dir.path());
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_CONTEXT, 10));
        auto* back = helpWindow()->findChild<QPushButton*>(QStringLiteral("backButton"));
        auto* contents = helpWindow()->findChild<QPushButton*>(QStringLiteral("contentsButton"));
        QTest::mouseClick(contents, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("First")));
        QVERIFY(!back->isEnabled());
        clickLink(QStringLiteral("Second"));
        QTRY_VERIFY(shownText().startsWith(QLatin1String("Second")));
        clickLink(QStringLiteral("First"));
        QTRY_VERIFY(shownText().startsWith(QLatin1String("First")));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(shownText().startsWith(QLatin1String("Second")));
    }

    // The help folder as the host spells it: a program replaced while it
    // runs (an upgrade), a folder whose name is not UTF-8.
    void helpFolder_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("installed") << QByteArray("/usr/bin/brisquel") << QByteArray("/usr/share/brisquel");
        QTest::newRow("replaced while running")
            << QByteArray("/opt/b/bin/brisquel (deleted)") << QByteArray("/opt/b/share/brisquel");
        QTest::newRow("not UTF-8") << QByteArray("/home/jos\xe9/bin/brisquel") << QByteArray("/home/jos\xe9/share/brisquel");
    }
    void helpFolder()
    {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, folder);
        QCOMPARE(helpFolderOf(program), folder);
    }
    void helpFromAFolderNotUtf8()
    {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path()) + "/hilf\xe9";
        QVERIFY(::mkdir(folder.constData(), 0755) == 0);
        const QByteArray file = folder + "/BRISQUEL.HLP";  // any case, as DOS names are
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
        QVERIFY(fd >= 0);
        const QByteArray text = ".title T\n.topic index Latin\nFound.\n";
        QCOMPARE(::write(fd, text.constData(), size_t(text.size())), ssize_t(text.size()));
        ::close(fd);
        setHelpFolderBytes(folder);
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_INDEX, 0));
        QVERIFY2(shownText().startsWith(QLatin1String("Latin")), qPrintable(shownText()));
    }

    void quitClosesTheWindow()
    {
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_QUIT, 0));  // nothing open: nothing to do
        setHelpFileDirectory(shipped);
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_INDEX, 0));
        QPointer<QWidget> w = helpWindow();
        QVERIFY(w && w->isVisible());
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_QUIT, 0));
        QVERIFY(!w);
        QVERIFY(!helpWindow());
        QCOMPARE(helpWindowsOpen(), 0);

        // Closed by the user, the next request opens a new one.
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_INDEX, 0));
        w = helpWindow();
        w->close();
        QTRY_VERIFY(!w);
        QVERIFY(helpEngine().WinHelp(0, "Brisquel.hlp", HELP_CONTEXT, 20));
        QVERIFY(helpWindow() && helpWindow()->isVisible());
    }

    void unknownCommandShowsNothing()
    {
        setHelpFileDirectory(shipped);
        QVERIFY(!helpEngine().WinHelp(0, "Brisquel.hlp", 4, 0));
        QVERIFY(!helpWindow());
    }

    void recordingEngine()
    {
        RecordingHelpEngine rec;
        setHelpEngine(&rec);
        helpEngine().WinHelp(7, "Brisquel.hlp", HELP_CONTEXT, 30);
        setHelpEngine(nullptr);
        QCOMPARE(rec.calls.size(), size_t(1));
        QCOMPARE(rec.calls[0].window, quintptr(7));
        QCOMPARE(rec.calls[0].command, HELP_CONTEXT);
        QCOMPARE(rec.calls[0].data, 30u);
        QVERIFY(!helpWindow());
    }

    void reader_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");  // empty: reads
        QTest::addColumn<QString>("html");   // in the index topic

        const QByteArray head = ".title T\n.topic index Contents\n";
        QTest::newRow("link, bold, code") << head + "See [[7]], **Ctrl+I** and `c:\\x`.\n.topic 7 Seven\nx\n" << QString()
                                          << R"(See <a href="help:7">Seven</a>, <b>Ctrl+I</b> and <code style="white-space:nowrap">c:\x</code>.)";
        QTest::newRow("link text") << head + "[[7|the seventh]]\n.topic 7 Seven\nx\n" << QString()
                                   << R"(<a href="help:7">the seventh</a>)";
        QTest::newRow("paragraph joined") << head + "one\ntwo\n\nthree\n" << QString() << "<p>one two</p>\n<p>three</p>";
        QTest::newRow("list") << head + "- a\n  b\n- c\nafter\n" << QString() << "<ul><li>a b</li><li>c</li></ul>\n<p>after</p>";
        QTest::newRow("table") << head + "| K | V |\n| [[index|C]] | `a|b` |\n" << QString()
                               << R"(<tr><th align="left">K</th><th align="left">V</th></tr><tr><td align="left"><a href="help:index">C</a></td><td align="left"><code style="white-space:nowrap">a|b</code></td></tr>)";
        QTest::newRow("escaped") << head + "a <b> & \"q\"\n" << QString() << "a &lt;b&gt; &amp; &quot;q&quot;";
        QTest::newRow("literal dot") << head + "..bmp files\n" << QString() << "<p>.bmp files</p>";
        QTest::newRow("comment, BOM, CRLF") << QByteArray("\xEF\xBB\xBF# c\r\n.title T\r\n.topic index C\r\n# c\r\nx\r\n") << QString() << "<p>x</p>";
        QTest::newRow("leading zeros") << head + "[[007]]\n.topic 07 Seven\nx\n" << QString() << "<a href=\"help:7\">Seven</a>";
        QTest::newRow("largest context") << head + "[[4294967295]]\n.topic 4294967295 Last\nx\n" << QString() << "help:4294967295";
        QTest::newRow("index link with the first topic as index")
            << QByteArray(".title T\n.topic 10 First\nSee [[index]].\n") << QString() << R"(<a href="help:10">First</a>)";
        QTest::newRow("table too wide") << head + "|" + QByteArray(" a |").repeated(33) + "\n" << "line 3: a table may have at most 32 columns"
                                        << QString();
        QTest::newRow("table of too many cells") << head + QByteArray("| a | b |\n").repeated(2100) << "line 2051: a table may have"
                                                 << QString();

        QTest::newRow("empty") << QByteArray() << "does not begin with a .title" << QString();
        QTest::newRow("no title") << QByteArray(".topic index C\nx\n") << "line 1: the file must begin with a .title" << QString();
        QTest::newRow("no topic") << QByteArray(".title T\n") << "holds no topic" << QString();
        QTest::newRow("text before topic") << QByteArray(".title T\nx\n") << "line 2: text before the first .topic" << QString();
        QTest::newRow("unknown directive") << head + ".bmp files\n" << "line 3: unknown directive .bmp" << QString();
        QTest::newRow("second title") << head + ".title U\n" << "line 3: .title must come once" << QString();
        QTest::newRow("same context twice") << head + ".topic 5 A\n.topic 5 B\n" << "line 4: context number 5 is already used on line 3" << QString();
        QTest::newRow("two indexes") << head + ".topic index B\n" << "line 3: a second index topic" << QString();
        QTest::newRow("context too large") << head + ".topic 4294967296 A\n" << "line 3: .topic needs" << QString();
        QTest::newRow("signed context") << head + ".topic -1 A\n" << "line 3: .topic needs" << QString();
        QTest::newRow("topic without title") << head + ".topic 5\n" << "line 3: .topic needs a title" << QString();
        QTest::newRow("link to nothing") << head + "\n[[8]]\n" << "line 4: link to a topic that the file does not hold: 8" << QString();
        QTest::newRow("open link") << head + "[[7\n.topic 7 S\n" << "line 3: a link opened with [[" << QString();
        QTest::newRow("open bold") << head + "**a\nb\n\nc\n" << "line 3: ** opened" << QString();
        QTest::newRow("open code") << head + "`a\n" << "line 3: a ` is not closed" << QString();
        QTest::newRow("ragged table") << head + "| a | b |\n| c |\n" << "line 4: this row has 1 cells, the table's first row has 2" << QString();
        QTest::newRow("not UTF-8") << head + "caf\xE9\n" << "not UTF-8" << QString();
        QTest::newRow("NUL byte") << head + QByteArray("a\0b\n", 4) << "line 3: control character 0" << QString();
        QTest::newRow("too large") << head + QByteArray(HelpDocument::MaxFileSize, 'x') << "larger than" << QString();
    }

    void reader()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        QFETCH(QString, html);

        HelpDocument doc;
        QString why;
        const bool ok = doc.parse(text, &why);
        if (!error.isEmpty()) {
            QVERIFY(!ok);
            QVERIFY2(why.contains(error), qPrintable(why));
            return;
        }
        QVERIFY2(ok, qPrintable(why));
        QVERIFY(doc.index());
        QVERIFY2(doc.index()->html.contains(html), qPrintable(doc.index()->html));
    }
};

QTEST_MAIN(WinHelpTest)
#include "win_help_test.moc"
