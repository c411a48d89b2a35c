#include "platform/report/DesignValues.h"

#include <QHash>

namespace DesignValues {

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

double number(const QJsonObject &object, const char *key, double fallback)
{
    return object.value(QLatin1String(key)).toDouble(fallback);
}

std::optional<QColor> color(const QString &text)
{
    static const QHash<QString, QColor> named{
        {QStringLiteral("clBlack"), QColor(0, 0, 0)},
        {QStringLiteral("clWhite"), QColor(255, 255, 255)},
        {QStringLiteral("clBlue"), QColor(0, 0, 255)},
        {QStringLiteral("clNavy"), QColor(0, 0, 128)},
        {QStringLiteral("clRed"), QColor(255, 0, 0)},
        {QStringLiteral("clGray"), QColor(128, 128, 128)},
        {QStringLiteral("clSilver"), QColor(192, 192, 192)},
        {QStringLiteral("clWindowText"), QColor(0, 0, 0)},
        {QStringLiteral("clWindow"), QColor(255, 255, 255)},
        {QStringLiteral("clBtnFace"), QColor(240, 240, 240)},
        {QStringLiteral("cl3DLight"), QColor(227, 227, 227)},
        {QStringLiteral("clNone"), QColor()},
    };
    // clNone is found here too: it gives a filled optional holding an invalid QColor, not the
    // empty optional of an unknown text.
    const auto found = named.constFind(text);
    if (found != named.constEnd())
        return *found;
    if (text.startsWith(QLatin1Char('#')) && text.size() == 7) {
        const QColor parsed = QColor::fromString(text);
        if (parsed.isValid())
            return parsed;
    }
    if (text.startsWith(QLatin1Char('$')) && text.size() == 9) {
        bool ok = false;
        // The lowest byte is red: "$00FF8000" gives red 0, green 128, blue 255. The top byte is
        // not used.
        const uint bgr = text.mid(1).toUInt(&ok, 16);
        if (ok)
            return QColor(int(bgr & 0xff), int((bgr >> 8) & 0xff), int((bgr >> 16) & 0xff));
    }
    return std::nullopt;
}

// Leaves the styles already set in font alone, so bold italic takes two calls.
bool applyFontStyle(const QString &style, TReportFont &font)
{
    if (style == QLatin1String("fsBold"))
        font.bold = true;
    else if (style == QLatin1String("fsItalic"))
        font.italic = true;
    else if (style == QLatin1String("fsUnderline"))
        font.underline = true;
    else if (style == QLatin1String("fsStrikeOut"))
        font.strikeOut = true;
    else
        return false;
    return true;
}

} // namespace DesignValues
