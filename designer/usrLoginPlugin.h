/*
 * Declares the Designer plugin for usrLogin. Q_PLUGIN_METADATA and Q_INTERFACES let Qt load it as
 * a custom-widget interface, and each override answers one of Designer's questions about the
 * widget.
 */
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

// Qt Designer's description of usrLogin: its widget-box entry, its header, and how to make one.
class usrLoginPlugin : public QObject, public QDesignerCustomWidgetInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

public:
    explicit usrLoginPlugin(QObject *parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget *createWidget(QWidget *parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface *core) override;
    QString domXml() const override;

private:
    // Set only by initialize, which does nothing else, so it stays false until that call.
    bool m_initialized = false;
};
