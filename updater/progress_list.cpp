/*
 * Parses the updater's progress lines into runs of text, each with a bold flag and a colour, plus
 * an optional leading picture index, and keeps them in a list model that measures each line once.
 * The model stores each line's HTML, its parsed parts and its pixel width; the size-hint role
 * returns that width with one line height shared by all lines, so layout never parses again. The
 * delegate paints from the same cached parts: the style's item background, then the picture, then
 * each run from left to right. Widths match the drawing only while the view uses the fonts from
 * font() and boldFont(), so setFont should be given the view's font; the constructor starts from
 * the application font.
 */
#include "updater/progress_list.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>

namespace {

// The pictures the lines refer to: "idx:0" marks a failure, "idx:1" a completed step.
QImage lineMark(bool failure)
{
    // The stroke coordinates below are fixed numbers, so they fit the 14-pixel size kPictureSize
    // has and would not scale with it.
    const int size = ProgressLineModel::kPictureSize;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the corners outside the circle must be cleared
    // explicitly.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(failure ? QColor(0xD0, 0x21, 0x21) : QColor(0x2E, 0x8B, 0x3A));
    // The half-pixel inset keeps the antialiased edge of the circle inside the image.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (failure) {
        p.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
        p.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
    } else {
        p.drawPolyline(QPolygonF{QPointF(3.8, 7.2), QPointF(6.0, 9.6), QPointF(10.2, 4.6)});
    }
    return image;
}

// Index 0 gives the failure mark; every other index, including ones above 1, gives the completed
// mark. Both images are built once, on the first call.
const QImage& picture(int index)
{
    static const QImage failed = lineMark(true);
    static const QImage done = lineMark(false);
    return index == 0 ? failed : done;
}

// The value of the attribute `name` in a tag's text ("font color=\"#FF0000\""), quotes removed.
QString attribute(const QString& tag, const QString& name)
{
    // Matches name=value pairs whose value is double-quoted (group 3), single-quoted (group 4) or
    // bare (group 5). The tag name has no '=' and never matches; for `font color="#FF0000"`, group
    // 1 is "color" and group 3 is "#FF0000".
    static const QRegularExpression pattern(QStringLiteral("(\\w+)\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s\"']+))"));
    for (auto it = pattern.globalMatch(tag); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Attribute names compare case-insensitively, and the first matching attribute wins.
        if (match.captured(1).compare(name, Qt::CaseInsensitive) == 0) {
            // Only one value group takes part in a match, and capturedStart is -1 for the others,
            // so an empty quoted value still returns here instead of falling through.
            for (int group : {3, 4, 5})
                if (match.capturedStart(group) >= 0)
                    return match.captured(group);
        }
    }
    // A null string when the attribute is absent; a QColor built from it is invalid, and
    // parseProgressLine relies on that.
    return QString();
}

// The character an entity ("lt", "#39", "#x27") stands for; a null character when unknown.
QChar entity(const QString& name)
{
    // Only these names are known by name; any other name falls through to the numeric check and
    // then gives a null character, so the caller keeps the '&' as literal text.
    if (name == QLatin1String("lt"))
        return QLatin1Char('<');
    if (name == QLatin1String("gt"))
        return QLatin1Char('>');
    if (name == QLatin1String("amp"))
        return QLatin1Char('&');
    if (name == QLatin1String("quot"))
        return QLatin1Char('"');
    if (name == QLatin1String("apos"))
        return QLatin1Char('\'');
    if (name == QLatin1String("nbsp"))
        return QChar(0xA0);
    if (name.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        // "#x27" is read as hex from after the x, and "#39" as decimal; a bare "#x" leaves nothing
        // to convert, so ok stays false.
        const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        // Zero and codes from 0xFFFF upward are rejected, including characters a single QChar
        // cannot hold; "#39" gives 39, the apostrophe.
        if (ok && code > 0 && code < 0xFFFF)
            return QChar(char16_t(code));
    }
    return QChar();
}

} // namespace

// Entities are already decoded and tags dropped, so this is the visible text only; the picture
// adds nothing.
QString ProgressLineParts::plainText() const
{
    QString text;
    for (const ProgressLineRun& run : runs)
        text += run.text;
    return text;
}

// One left-to-right scan. Text gathers under the current bold flag and the colour on top of the
// `colors` stack, and any tag that changes either closes the run first. Unrecognised tags are
// dropped without closing the run, so the text on both sides joins one run. A '<' with no '>'
// after it turns the rest of the line into literal text.
ProgressLineParts parseProgressLine(const QString& html)
{
    ProgressLineParts parts;
    QString text;
    bool bold = false;
    QList<QColor> colors;
    // Empty runs are never stored, so consecutive tags add no entries.
    auto endRun = [&] {
        if (!text.isEmpty())
            parts.runs.append(ProgressLineRun{text, bold, colors.isEmpty() ? QColor() : colors.last()});
        text.clear();
    };
    const qsizetype n = html.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const qsizetype close = html.indexOf(QLatin1Char('>'), i);
            if (close < 0) {
                text += html.mid(i);
                break;
            }
            // The first blank-separated word, lowercased, is the tag name: "<B>" and "<b>" both
            // give "b", and "<FONT color=...>" gives "font".
            const QString tag = html.mid(i + 1, close - i - 1).trimmed();
            const QString name = tag.section(QLatin1Char(' '), 0, 0).toLower();
            i = close + 1;
            if (name == QLatin1String("b") || name == QLatin1String("/b")) {
                endRun();
                // Bold is a flag, not a count: after "<b><b>", a single "</b>" already ends bold.
                bold = name == QLatin1String("b");
            } else if (name == QLatin1String("font")) {
                endRun();
                const QColor color(attribute(tag, QStringLiteral("color")));
                // A font tag without a valid colour pushes the enclosing colour again, so its own
                // "</font>" pops back to the same colour and stack depth matches tag nesting.
                colors.append(color.isValid() ? color : (colors.isEmpty() ? QColor() : colors.last()));
            } else if (name == QLatin1String("/font")) {
                endRun();
                // A "</font>" with no open font tag is ignored.
                if (!colors.isEmpty())
                    colors.removeLast();
            } else if (name == QLatin1String("img") && parts.runs.isEmpty() && text.isEmpty() && parts.picture < 0) {
                const QString source = attribute(tag, QStringLiteral("src"));
                bool ok = false;
                // "idx:1" gives 1; a src without the prefix, or with a non-number or negative
                // number after it, leaves the line without a picture.
                const int index = source.startsWith(QLatin1String("idx:")) ? source.mid(4).toInt(&ok) : -1;
                parts.picture = ok && index >= 0 ? index : -1;
                // The blank that parts the picture from the text: the gap drawn takes its place.
                if (i < n && html.at(i) == QLatin1Char(' '))
                    ++i;
            }
            // Every complete tag is consumed here and adds no text.
            continue;
        }
        if (c == QLatin1Char('&')) {
            const qsizetype semicolon = html.indexOf(QLatin1Char(';'), i);
            // The ';' must come within 8 characters of the '&', so the name is at most 7
            // characters ("&#x27;" has it 5 on). Otherwise, or for an unknown name, the '&' is
            // kept literally and the scan resumes right after it.
            if (semicolon > i && semicolon - i <= 8) {
                const QChar value = entity(html.mid(i + 1, semicolon - i - 1));
                if (!value.isNull()) {
                    text += value;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        text += c;
        ++i;
    }
    // Flushes the last run, including the remainder after an unterminated tag.
    endRun();
    return parts;
}

// ---- The model -------------------------------------------------------------------------------

ProgressLineModel::ProgressLineModel(QObject* parent) : QAbstractListModel(parent)
{
    setFont(QApplication::font());
}

ProgressLineModel::~ProgressLineModel() = default;

void ProgressLineModel::setFont(const QFont& font)
{
    m_font = font;
    m_bold = font;
    m_bold.setBold(true);
    // One height for every line: the tallest of the picture and the two fonts, plus 2. Fonts 17
    // and 18 pixels high give 20.
    m_lineHeight = qMax(kPictureSize, qMax(QFontMetrics(m_font).height(), QFontMetrics(m_bold).height())) + 2;
    // Widths depend on the fonts, so every line is measured again, and dataChanged on the
    // size-hint role makes views lay the rows out again.
    for (Line& line : m_lines)
        line.width = measure(line.parts);
    if (!m_lines.empty())
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::SizeHintRole});
}

int ProgressLineModel::measure(const ProgressLineParts& parts) const
{
    const QFontMetrics normal(m_font);
    const QFontMetrics bold(m_bold);
    // Margins on both sides, the picture and its gap when there is one, then each run's advance in
    // its own font: a picture and 100 pixels of text give 4 + 18 + 100 = 122.
    int width = 2 * kMargin + (parts.picture >= 0 ? kPictureSize + kPictureGap : 0);
    for (const ProgressLineRun& run : parts.runs)
        width += (run.bold ? bold : normal).horizontalAdvance(run.text);
    return width;
}

void ProgressLineModel::append(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const int first = rowCount();
    // The whole batch is announced as one block of rows, first to first + count - 1, so views get
    // a single insertion.
    beginInsertRows(QModelIndex(), first, first + int(lines.size()) - 1);
    m_lines.reserve(m_lines.size() + size_t(lines.size()));
    for (const QString& html : lines) {
        Line line{html, parseProgressLine(html), 0};
        line.width = measure(line.parts);
        m_lines.push_back(std::move(line));
    }
    endInsertRows();
}

void ProgressLineModel::clear()
{
    if (m_lines.empty())
        return;
    // An empty model returns above without signalling a reset.
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

QStringList ProgressLineModel::lines() const
{
    QStringList list;
    list.reserve(qsizetype(m_lines.size()));
    for (const Line& line : m_lines)
        list.append(line.html);
    return list;
}

int ProgressLineModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no item has children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ProgressLineModel::data(const QModelIndex& index, int role) const
{
    // A valid index never has a negative row, so only the upper bound needs checking.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    if (role == Qt::DisplayRole)
        return m_lines[size_t(index.row())].html;
    if (role == Qt::SizeHintRole)
        return lineSize(index.row());
    return QVariant();
}

// ---- The delegate ----------------------------------------------------------------------------

void ProgressLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = qobject_cast<const ProgressLineModel*>(index.model());
    // Any other model is painted the default way.
    if (!model) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text cleared, the style draws only the background, the selection and the focus, not
    // the HTML source.
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const ProgressLineParts& parts = model->parts(index.row());
    const QRect rect = opt.rect;
    // A selected row draws every run in the highlighted-text colour, ignoring the runs' own
    // colours.
    const bool selected = opt.state & QStyle::State_Selected;
    // The font and pen set for each run are undone by restore, so they do not carry over to later
    // painting.
    painter->save();
    int x = rect.left() + ProgressLineModel::kMargin;
    if (parts.picture >= 0) {
        const int size = ProgressLineModel::kPictureSize;
        painter->drawImage(QPoint(x, rect.top() + (rect.height() - size) / 2), picture(parts.picture));
        x += size + ProgressLineModel::kPictureGap;
    }
    const QFontMetrics normal(model->font());
    const QFontMetrics bold(model->boldFont());
    for (const ProgressLineRun& run : parts.runs) {
        // Runs that start past the right edge would not show, so the loop stops there.
        if (x > rect.right())
            break;
        painter->setFont(run.bold ? model->boldFont() : model->font());
        const QColor color = selected              ? opt.palette.color(QPalette::HighlightedText)
                             : run.color.isValid() ? run.color
                                                   : opt.palette.color(QPalette::Text);
        painter->setPen(color);
        // The same fonts and metrics as measure, so the painted positions agree with the width in
        // the size hint.
        const int width = (run.bold ? bold : normal).horizontalAdvance(run.text);
        painter->drawText(QRect(x, rect.top(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, run.text);
        x += width;
    }
    painter->restore();
}

QSize ProgressLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cached size; the option is not consulted, and nothing is measured again.
    if (const auto* model = qobject_cast<const ProgressLineModel*>(index.model()))
        return model->lineSize(index.row());
    return QStyledItemDelegate::sizeHint(option, index);
}
