// Building the notice dialogs from their templates: dialog units scaled to the font the
// dialog is shown in, then grown where a text needs more room than the template gave it.
#include <norvikinet/dialogs/detail/NoticeTemplate.h>

#include <norvikinet/foundation/ResourceStrings.h>
#include <norvikinet/platform/CodePage.h>

#include <QCheckBox>
#include <QFile>
#include <QFontMetrics>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvik::dialogs::detail {
namespace {

// Builds a dialog from a JSON template in two passes. The first picks the entry for the id and
// language, creates one widget per control and pairs it with its pixel rectangle; the second
// enlarges and shifts those rectangles, and only then are they applied to the widgets. The widgets
// are children of the dialog, which deletes them, so the returned pointers own nothing. A
// malformed entry ends in Fail, possibly after some widgets have been created.
constexpr const char* kTemplatesResource = ":/norvikinet/dialogs/NoticeDialogs.json";
// The margin the templates keep on the right and at the bottom, in dialog units.
constexpr int kMarginUnits = 7;

[[noreturn]] void Fail(int id, const std::string& what)
{
    throw std::runtime_error("notice dialog template " + std::to_string(id) + ": " + what);
}

const QJsonArray& Templates()
{
    // Parsed once, at the first call. A resource that cannot be opened or parsed gives an empty
    // array that is kept for the life of the process, so each later search ends in "not found".
    static const QJsonArray templates = [] {
        QFile file(kTemplatesResource);
        if (!file.open(QIODevice::ReadOnly)) return QJsonArray();
        return QJsonDocument::fromJson(file.readAll()).object().value("templates").toArray();
    }();
    return templates;
}

// The template `id` for the interface language, else the first of that id.
QJsonObject FindTemplate(int id)
{
    const int lang = GetInterfaceLanguage();
    // Remembers the first entry with this id while the search goes on for one that lists the
    // language.
    QJsonObject any;
    for (const QJsonValue& v : Templates()) {
        const QJsonObject t = v.toObject();
        if (t.value("id").toInt() != id) continue;
        if (t.value("languages").toArray().contains(lang)) return t;
        if (any.isEmpty()) any = t;
    }
    if (any.isEmpty()) Fail(id, "not found");
    return any;
}

// Dialog units to pixels as the platform computes them: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height.
struct Units {
    double x;
    double y;
    explicit Units(const QFont& font)
    {
        const QFontMetricsF fm(font);
        // The mean is taken over the 52 letters. If they advance 364 pixels, the average is 7 and
        // x is 1.75, so 7 units make 12.25, rounded to 12 pixels.
        x = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52.0 /
            4.0;
        y = fm.height() / 8.0;
    }
    QRect Rect(const QJsonArray& place) const
    {
        // Position and size are rounded separately, halves away from zero.
        return QRect(static_cast<int>(std::lround(place.at(0).toDouble() * x)),
                     static_cast<int>(std::lround(place.at(1).toDouble() * y)),
                     static_cast<int>(std::lround(place.at(2).toDouble() * x)),
                     static_cast<int>(std::lround(place.at(3).toDouble() * y)));
    }
};

struct Placed {
    QWidget* widget;
    QRect rect;
};

}  // namespace

QString ToQString(const Chaine& native)
{
    // fromStdString reads its input as UTF-8, so the native bytes must be converted first.
    return QString::fromStdString(platform::NativeToUtf8(std::string_view(native)));
}

NoticeControls BuildNoticeTemplate(QDialog& dialog, int id)
{
    const QJsonObject t = FindTemplate(id);
    const QJsonArray size = t.value("size").toArray();
    const QJsonArray controls = t.value("controls").toArray();
    // A missing or wrongly typed value reads as an empty array, so this catches those cases too.
    if (size.size() != 2 || controls.isEmpty()) Fail(id, "no size or no controls");

    dialog.setWindowTitle(t.value("title").toString());
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint);
    dialog.setModal(true);
    // Polishing can change the dialog's font through the style or a style sheet, so it must come
    // before the font is measured.
    dialog.ensurePolished();
    const Units units(dialog.font());
    const int width = static_cast<int>(std::lround(size.at(0).toDouble() * units.x));
    const int margin = static_cast<int>(std::lround(kMarginUnits * units.x));

    NoticeControls out;
    std::vector<Placed> placed;
    for (const QJsonValue& v : controls) {
        const QJsonObject c = v.toObject();
        const QString kind = c.value("kind").toString();
        const QJsonArray place = c.value("place").toArray();
        if (place.size() != 4) Fail(id, "a control without a place");
        QRect r = units.Rect(place);
        QWidget* w = nullptr;
        if (kind == "icon") {
            auto* icon = new QLabel(&dialog);
            const auto which = c.value("icon").toString() == "warning"
                                   ? QStyle::SP_MessageBoxWarning
                                   : QStyle::SP_MessageBoxInformation;
            // The icon is square and at least 32 pixels wide: a 36 by 30 place gives 32. The
            // rectangle takes the same side so that it matches the pixmap.
            const int side = std::max(32, std::min(r.width(), r.height()));
            icon->setPixmap(dialog.style()->standardIcon(which).pixmap(side, side));
            r.setSize(QSize(side, side));
            w = icon;
        } else if (kind == "text") {
            auto* label = new QLabel(c.value("text").toString(), &dialog);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            w = label;
        } else if (kind == "edit") {
            auto* edit = new QPlainTextEdit(&dialog);
            edit->setReadOnly(c.value("readOnly").toBool());
            edit->setLineWrapMode(QPlainTextEdit::NoWrap);
            if (c.value("horizontalScroll").toBool()) {
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            }
            if (!c.value("border").toBool()) edit->setFrameShape(QFrame::NoFrame);
            // Header lines are indented by a tab: four spaces' worth, not Qt's 80 pixels.
            edit->setTabStopDistance(4 * QFontMetricsF(edit->font()).horizontalAdvance(' '));
            out.details = edit;
            w = edit;
        } else if (kind == "check") {
            auto* check = new QCheckBox(c.value("text").toString(), &dialog);
            out.dontWarn = check;
            w = check;
        } else if (kind == "button") {
            auto* button = new QPushButton(c.value("text").toString(), &dialog);
            const bool isDefault = c.value("default").toBool();
            button->setDefault(isDefault);
            // Buttons in a QDialog are auto-default unless told otherwise, and would take over the
            // Enter key when focused. Turning this off leaves Enter to the template's default
            // button.
            button->setAutoDefault(isDefault);
            // Id 1 accepts; a button with another id, or with none (read as 0), rejects.
            if (c.value("id").toInt() == 1) {
                out.ok = button;
                // QDialog::accept is virtual, so a click runs the derived dialog's override, which
                // is how CDlgNotifyHTTPStart gets to store its box.
                QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::accept);
            } else {
                out.cancel = button;
                QObject::connect(button, &QPushButton::clicked, &dialog, &QDialog::reject);
            }
            w = button;
        } else {
            Fail(id, "a control of unknown kind " + kind.toStdString());
        }
        if (c.contains("id")) w->setObjectName(QString::number(c.value("id").toInt()));
        placed.push_back({w, r});
    }

    // Fit: wrapped texts take the height they need, single-line controls the width they need
    // (within the dialog) and at least their natural height; whatever starts below a control
    // that grew moves down by as much.
    int grown = 0;
    // Goes in template order over rectangles that earlier rounds may already have moved; i and j
    // index the same vector.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        QRect& r = placed[i].rect;
        QWidget* w = placed[i].widget;
        int needHeight = r.height();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->wordWrap()) {
            // A one-line text (a title, a caption) widens rather than wraps, within the dialog.
            if (r.height() < 2 * QFontMetrics(label->font()).height()) {
                const int oneLine =
                    QFontMetrics(label->font()).horizontalAdvance(label->text()) + 2;
                // The right margin has the last word. In a 400-pixel dialog with a margin of 12, a
                // text at x 50 gets at most 338 pixels, whatever it needs.
                r.setWidth(std::min(std::max(r.width(), oneLine), width - margin - r.x()));
            }
            // The width must be final by now, since the wrapped height depends on it.
            needHeight = std::max(needHeight, label->heightForWidth(r.width()));
        } else if (qobject_cast<QCheckBox*>(w) != nullptr) {
            r.setWidth(
                std::min(std::max(r.width(), w->sizeHint().width()), width - margin - r.x()));
            needHeight = std::max(needHeight, w->sizeHint().height());
        } else if (qobject_cast<QPushButton*>(w) != nullptr) {
            const int needWidth = std::max(r.width(), w->sizeHint().width());
            // Widens the button around its centre, the odd pixel going to the right: 5 more pixels
            // move the left edge by 2 and the right edge by 3.
            r.adjust(-(needWidth - r.width()) / 2, 0, (needWidth - r.width() + 1) / 2, 0);
            needHeight = std::max(needHeight, w->sizeHint().height());
        }
        const int delta = needHeight - r.height();
        if (delta <= 0) continue;
        // Must be taken before the height changes. QRect::bottom() is the last row inside, so a
        // control at top 20 with height 16 ends at 35: one starting at 36 moves down, one starting
        // at 30 beside it stays.
        const int oldBottom = r.bottom();
        r.setHeight(needHeight);
        for (std::size_t j = 0; j < placed.size(); ++j) {
            if (j != i && placed[j].rect.top() > oldBottom) placed[j].rect.translate(0, delta);
        }
        grown += delta;
    }
    int height = static_cast<int>(std::lround(size.at(1).toDouble() * units.y)) + grown;
    for (const Placed& p : placed) {
        p.widget->setGeometry(p.rect);
        // Keeps the bottom margin under the lowest control even if the template height plus the
        // growth falls short. The 1 turns the last row inside into the first row below.
        height = std::max(
            height, p.rect.bottom() + 1 + static_cast<int>(std::lround(kMarginUnits * units.y)));
    }
    dialog.setFixedSize(width, height);
    return out;
}

}  // namespace norvik::dialogs::detail
