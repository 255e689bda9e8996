#pragma once

class QWidget;
class Translator;

// The dynamic property "tag" of value 999 keeps a control, and everything inside it, untranslated.
inline constexpr int kUntranslatedTag = 999;

// Translates a label's text, a push button's text and tool tip, a tool button's tool tip; a plain
// panel (QWidget or QFrame itself) has the controls on it translated. Other kinds of control, and
// what they contain, are left as they are.
void translateControl(Translator& translator, QWidget* control);

// Translates the window title when the container is a window, then every control placed directly
// on it, in order.
void translateForm(Translator& translator, QWidget* container);
