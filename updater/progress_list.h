#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

#include <vector>

// The updater window's progress list. Its lines are simple HTML as the updater writes them: a
// picture "<IMG src="idx:N" >" at the start (0 marks a failure, 1 a completed step), bold
// "<B>...</B>", colours "<FONT color="#RRGGBB">...</FONT>" and the entities of escaped text;
// blanks are kept as written, since lines line their texts up with them. Other tags are left
// out. Each line is parsed and measured once, when it is added, and drawn from those parts: a
// long list costs no more per line than a short one.

struct ProgressLineRun {
    QString text;
    bool bold = false;
    QColor color; // invalid: the list's text colour
};

struct ProgressLineParts {
    int picture = -1; // the picture at the start of the line, -1 for none
    QList<ProgressLineRun> runs;
    QString plainText() const;
};

ProgressLineParts parseProgressLine(const QString& html);

class ProgressLineModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProgressLineModel)
public:
    explicit ProgressLineModel(QObject* parent = nullptr);
    ~ProgressLineModel() override;

    // The font the lines are measured in (the view's).
    void setFont(const QFont& font);
    QFont font() const { return m_font; }
    QFont boldFont() const { return m_bold; }

    // Adds the lines at the end, in one insertion.
    void append(const QStringList& lines);
    void clear();
    QStringList lines() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The display role gives the line as added (its HTML); the size-hint role its size.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const ProgressLineParts& parts(int row) const { return m_lines[size_t(row)].parts; }
    QSize lineSize(int row) const { return QSize(m_lines[size_t(row)].width, m_lineHeight); }

    static constexpr int kPictureSize = 14;
    static constexpr int kMargin = 2;
    static constexpr int kPictureGap = 4;

private:
    struct Line {
        QString html;
        ProgressLineParts parts;
        int width = 0;
    };
    int measure(const ProgressLineParts& parts) const;

    std::vector<Line> m_lines;
    QFont m_font;
    QFont m_bold;
    int m_lineHeight = kPictureSize + 2;
};

// Draws a line of a ProgressLineModel from its parts: the picture, then each run in its font
// and colour.
class ProgressLineDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
