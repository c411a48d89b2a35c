/*
 * Compares drawn primitives and searches the text of prepared pages.
 */
#include "platform/report/PreparedReport.h"

bool TPrimitive::operator==(const TPrimitive &other) const
{
    // Fields that the kind does not use count too: two fills that differ only in their text are
    // unequal.
    return kind == other.kind && rect == other.rect && baseline == other.baseline &&
           line == other.line && text == other.text && font == other.font && color == other.color &&
           penWidth == other.penWidth && image == other.image && highQuality == other.highQuality;
}

QStringList TPreparedPage::lines() const
{
    QStringList texts;
    for (const TPrimitive &primitive : primitives)
        if (primitive.kind == TPrimitive::Kind::Text)
            texts << primitive.text;
    return texts;
}

QList<TTextHit> findText(const TPreparedReport &report, const QString &text)
{
    QList<TTextHit> hits;
    // Every string contains the empty one, so without this an empty search would hit all texts.
    if (text.isEmpty())
        return hits;
    for (int page = 0; page < report.pageCount(); ++page) {
        const QVector<TPrimitive> &primitives = report.pages[page].primitives;
        // A primitive gives one hit however often the text occurs in it.
        for (int i = 0; i < primitives.size(); ++i)
            if (primitives[i].kind == TPrimitive::Kind::Text &&
                primitives[i].text.contains(text, Qt::CaseInsensitive))
                hits.append({page, i});
    }
    return hits;
}
