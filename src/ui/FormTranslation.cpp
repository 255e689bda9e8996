/*
 * Translates the visible texts of a form through a Translator by walking its widgets.
 * translateForm translates a window's title and hands each direct child widget that is not a
 * window of its own to translateControl. That function translates label text, push button text and
 * tool tip, and tool button tool tips, and it goes into plain panels through translateForm again.
 * A control tagged kUntranslatedTag is left as it is, and so is everything inside it.
 */
#include "ui/FormTranslation.h"

#include "translation/Translator.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

bool isPanel(const QWidget* control) {
    const QMetaObject* type = control->metaObject();
    // The exact type is compared, so subclasses of QWidget or QFrame are not entered as panels.
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject;
}

} // namespace

void translateControl(Translator& translator, QWidget* control) {
    if (control->property("tag").toInt() == kUntranslatedTag)
        return;
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(translator.translateText(label->text()));
    } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        button->setText(translator.translateText(button->text()));
        button->setToolTip(translator.translateText(button->toolTip()));
    } else if (auto* toolButton = qobject_cast<QToolButton*>(control)) {
        toolButton->setToolTip(translator.translateText(toolButton->toolTip()));
    } else if (isPanel(control)) {
        translateForm(translator, control);
    }
}

void translateForm(Translator& translator, QWidget* container) {
    if (container->isWindow())
        container->setWindowTitle(translator.translateText(container->windowTitle()));
    const QObjectList children = container->children();
    for (QObject* child : children)
        if (auto* control = qobject_cast<QWidget*>(child); control && !control->isWindow())
            translateControl(translator, control);
}
