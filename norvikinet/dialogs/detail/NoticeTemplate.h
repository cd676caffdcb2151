// The notice dialogs' templates (resources/NoticeDialogs.json, compiled in) laid out on a
// QDialog: internal to the dialogs library.
#pragma once

#include <norvikinet/foundation/Chaine.h>

#include <QDialog>
#include <QString>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;

namespace norvik::dialogs::detail {

/// The settings key of both notices (under ERegKey::kRootToolsSettings).
inline constexpr const char* kSettingsKey = "HTTPServerSettings";

/// Native text (Windows-1252) as Qt text.
QString ToQString(const Chaine& native);

/// The controls of a built template that the dialogs use (null when the template has none).
struct NoticeControls {
    QPlainTextEdit* details = nullptr;  ///< the read-only details box
    QCheckBox* dontWarn = nullptr;      ///< "do not warn me again"
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

/// Lays template `id` out on `dialog`: title, icon, texts, controls. Places given in dialog
/// units are scaled to the dialog's font; a text that would not fit its place grows and what
/// lies below moves down, so that nothing is cut. Controls with an id are named after it
/// (objectName "28150"). Throws std::runtime_error when the compiled-in template is missing
/// or malformed (a build fault).
NoticeControls BuildNoticeTemplate(QDialog& dialog, int id);

}  // namespace norvik::dialogs::detail
