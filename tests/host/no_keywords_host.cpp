// A host built with QT_NO_KEYWORDS (signals, slots and emit are not words there): it includes
// the control's public header, connects to its signals and gives it the focus.

#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *hostField = new QLineEdit(&window);
    layout->addWidget(hostField);
    auto *login = new usrLogin(&window);
    layout->addWidget(login);
    qint16 outcome = -1;
    QObject::connect(login, &usrLogin::finished, &window, [&outcome](qint16 value) { outcome = value; });
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window)) {
        std::fputs("the window did not become active\n", stderr);
        return 1;
    }
    hostField->setFocus();
    login->setFocus();
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || focus->objectName() != QLatin1String("mskSocial")) {
        std::fprintf(stderr, "setFocus() on the control put the keyboard in %s, not in the number field\n",
                     focus ? qPrintable(focus->objectName()) : "nothing");
        return 1;
    }
    return outcome == -1 ? 0 : 1;
}
