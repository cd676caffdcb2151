// notice-dialogs: a Qt application that embeds the server the way the library means it to: the
// library's message loop driven from Qt's (CQtMessageLoop), the start notice before the server
// listens, an intrusion notice whenever a request the PDF reader would not send arrives.
//   notice-dialogs [--port N] [--root DIR]     (default: port 0, the sample folder)
// Try: curl -e http://example.com/ http://127.0.0.1:PORT/index.html
#include "NoticeServer.h"

#include <norvikinet/dialogs/CQtMessageLoop.h>
#include <norvikinet/platform/CodePage.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <string>

#ifndef NORVIKINET_SAMPLE_DIR
#define NORVIKINET_SAMPLE_DIR ""
#endif

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    unsigned short port = 0;
    QString root = QString::fromUtf8(NORVIKINET_SAMPLE_DIR);
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--port" && i + 1 < args.size()) {
            bool ok = false;
            const uint value = args[++i].toUInt(&ok);
            if (!ok || value > 65535) {
                std::fprintf(stderr, "notice-dialogs: --port needs a number of 0 to 65535\n");
                return 2;
            }
            port = static_cast<unsigned short>(value);
        } else if (args[i] == "--root" && i + 1 < args.size()) {
            root = args[++i];
        } else {
            std::fprintf(stderr, "usage: notice-dialogs [--port N] [--root DIR]\n");
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle("NorvikInet notice dialogs");
    auto* layout = new QVBoxLayout(&window);
    auto* status = new QLabel(&window);
    auto* quit = new QPushButton("Quitter", &window);
    layout->addWidget(status);
    layout->addWidget(quit);
    QObject::connect(quit, &QPushButton::clicked, &app, &QApplication::quit);

    // Before the server starts: its accepts and notices run on this thread's loop.
    norvik::CQtMessageLoop driver;
    norvik::example::NoticeServer server(port, norvik::platform::Utf8ToNative(root.toStdString()),
                                         &window);
    if (!server.Start()) {
        std::fprintf(stderr,
                     "notice-dialogs: the server did not start (cancelled, or the port "
                     "is taken)\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/";
    status->setText(QString::fromStdString("Serving " + root.toStdString() + " at " + url +
                                           "\nTry: curl -e http://example.com/ " + url +
                                           "index.html"));
    std::printf("Serving %s at %s\n", root.toUtf8().constData(), url.c_str());
    std::fflush(stdout);
    window.show();
    const int code = QApplication::exec();
    server.Stop();
    return code;
}
