/*
 * Tells Qt Designer how to offer the usrLogin widget. The fixed texts fill its widget-box entry
 * under the prjDaro group, and createWidget makes a new usrLogin for a form. domXml gives the
 * default instance, named login, together with its header. initialize keeps no state except a flag
 * that isInitialized reports.
 */
#include "usrLoginPlugin.h"

#include <prjDaro/usrLogin.h>

#include <QIcon>

usrLoginPlugin::usrLoginPlugin(QObject *parent) : QObject(parent) { }

QString usrLoginPlugin::name() const
{
    return QStringLiteral("usrLogin");
}

QString usrLoginPlugin::group() const
{
    return QStringLiteral("prjDaro");
}

QString usrLoginPlugin::toolTip() const
{
    return QStringLiteral("Trainee login and registration");
}

QString usrLoginPlugin::whatsThis() const
{
    return QStringLiteral("The trainee login and registration control. It runs the whole dialogue by itself; the "
                          "host reads mblnGo, mblnExam and mstrLoginName, or connects to finished(outcome).");
}

QString usrLoginPlugin::includeFile() const
{
    return QStringLiteral("prjDaro/usrLogin.h");
}

QIcon usrLoginPlugin::icon() const
{
    return QIcon();
}

bool usrLoginPlugin::isContainer() const
{
    return false;
}

QWidget *usrLoginPlugin::createWidget(QWidget *parent)
{
    // The given parent owns the new widget and deletes it with the form, as for any QWidget child.
    return new usrLogin(parent);
}

bool usrLoginPlugin::isInitialized() const
{
    return m_initialized;
}

void usrLoginPlugin::initialize(QDesignerFormEditorInterface *)
{
    m_initialized = true;
}

// The header is a global include, <prjDaro/usrLogin.h>, as hosts write it.
QString usrLoginPlugin::domXml() const
{
    // The class name here must equal name(), usrLogin, so that Designer ties this XML to the
    // plugin.
    return QStringLiteral(R"(<ui language="c++">
 <widget class="usrLogin" name="login"/>
 <customwidgets>
  <customwidget>
   <class>usrLogin</class>
   <extends>QWidget</extends>
   <header location="global">prjDaro/usrLogin.h</header>
  </customwidget>
 </customwidgets>
</ui>
)");
}
