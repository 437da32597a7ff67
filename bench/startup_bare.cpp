// The yardstick for start-up: the least a Qt Widgets program does to show a
// main window with a menu bar, at the viewer's size and with its menu titles.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Picture Viewer");
    QMenu* file = window.menuBar()->addMenu("&File");
    file->addAction("&Open");
    file->addAction("E&xit");
    window.menuBar()->addMenu("&Options")->addAction("&Zoom");
    window.menuBar()->addMenu("&Help")->addAction("&About...");
    window.resize(556, 364 + window.menuBar()->sizeHint().height());
    window.show();
    return app.exec();
}
