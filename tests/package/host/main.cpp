#include <prjDaro/usrLogin.h>

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    usrLogin control(nullptr);
    control.show();
    // A host reads the members directly or as properties of the same names.
    const bool fresh = control.mblnGo == 0 && control.mblnExam == 0 && control.mstrLoginName.isEmpty()
        && control.property("mblnExam").value<qint16>() == 0;
    const bool named = control.findChild<QLineEdit *>("mskSocial") != nullptr;
    std::printf("fresh=%d named=%d\n", fresh, named);
    return fresh && named ? 0 : 1;
}
