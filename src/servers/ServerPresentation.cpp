/*
 * Turns server latencies, names and country codes into what rows, cards and screen readers show,
 * and sets flag pictures on labels. A latency in milliseconds is classed into a colour and a level
 * from 0 to 4, a count of lit bars, a short text and a word. Flag pictures are loaded from
 * resources, cropped to their opaque pixels, scaled and cached by code, size and screen ratio.
 * When no picture exists, the label shows the country code as regional indicator characters in an
 * emoji font.
 */
#include "servers/ServerPresentation.h"

#include "i18n/LanguageManager.h"
#include "types/ServerData.h"
#include "widgets/ScreenPixmap.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>

namespace ServerPresentation {

LatencyClass rowLatencyClass(int ping)
{
    // Only 1 to 10000 ms counts as measured. Zero, negative and larger values all fall through to
    // level 0.
    if (ping >= 1 && ping <= 99)
        return {QColor(QStringLiteral("#04D595")), 4};
    // This band and the next share a colour and differ only in level, so 150 ms gives level 3 and
    // 250 ms gives level 2.
    if (ping >= 100 && ping <= 179)
        return {QColor(QStringLiteral("#FFC642")), 3};
    if (ping >= 180 && ping <= 349)
        return {QColor(QStringLiteral("#FFC642")), 2};
    if (ping >= 350 && ping <= 10000)
        return {QColor(QStringLiteral("#FF6374")), 1};
    return {QColor(QStringLiteral("#7D8AA8")), 0};
}

QString rowPingText(int ping)
{
    return ping >= 1 && ping <= 10000 ? QStringLiteral("%1ms").arg(ping) : QStringLiteral("--");
}

int cardLitBars(int ping)
{
    // Unlike rowLatencyClass, there is no upper cap: 20000 ms lights 1 bar here but gets level 0
    // in a row.
    if (ping <= 0)
        return 0;
    if (ping <= 99)
        return 4;
    if (ping <= 179)
        return 3;
    if (ping <= 349)
        return 2;
    return 1;
}

QString cardPingText(int ping)
{
    return ping > 0 ? QStringLiteral("%1ms").arg(ping) : QStringLiteral("--");
}

QString cardLatencyWord(const LanguageManager *languages, bool hasServer, int ping)
{
    // A missing server shows "--" whatever its ping.
    if (!hasServer || ping <= 0)
        return QStringLiteral("--");
    struct Word {
        int upTo;
        const char *key;
        const char *english;
    };
    // Bands are checked in order, and the first whose upper bound is at least the ping wins: 150
    // ms skips Great and gives Good. The INT_MAX band takes every larger ping.
    static const Word words[] = {{99, "latency.great", "Great"},
                                 {179, "latency.good", "Good"},
                                 {349, "latency.fair", "Fair"},
                                 {INT_MAX, "latency.poor", "Poor"}};
    for (const Word &word : words) {
        if (ping <= word.upTo)
            return textWithFallback(languages, QLatin1String(word.key), QLatin1String(word.english))
                .toUpper();
    }
    return QStringLiteral("--");
}

QString locationCountText(const LanguageManager *languages, int locationCount)
{
    // Only exactly 1 takes the singular key. Zero and every other count use the plural form, for
    // example "0 Locations".
    if (locationCount == 1)
        return QStringLiteral("1 %1").arg(
            textWithFallback(languages, "locations.location", "Location"));
    return QStringLiteral("%1 %2")
        .arg(locationCount)
        .arg(textWithFallback(languages, "status.locations", "Locations"));
}

QString displayName(const ServerData &server)
{
    // A server with no country is named by its city.
    return server.country.isEmpty() ? server.city : server.country;
}

QString spokenText(const LanguageManager *languages, const ServerData &server)
{
    QStringList parts{displayName(server)};
    // Without a country, the city is already the first part and is not said twice. An example
    // result is "France, Paris, 3 Locations, 42 milliseconds, favourite".
    if (server.city != parts.first())
        parts << server.city;
    parts << locationCountText(languages, server.locationCount);
    parts << (server.ping >= 1 && server.ping <= 10000
                  ? textWithFallback(languages, "a11y.latency", "%1 milliseconds").arg(server.ping)
                  : textWithFallback(languages, "a11y.noLatency", "latency not measured"));
    if (server.isFavorite)
        parts << textWithFallback(languages, "a11y.favorite", "favourite");
    return parts.join(QStringLiteral(", "));
}

namespace {

QImage croppedToOpaque(const QImage &picture)
{
    // Converting to ARGB32 lets every scan line be read as QRgb values, whatever the source format
    // was.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    int left = argb.width();
    int right = -1;
    int top = argb.height();
    int bottom = -1;
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            // Any pixel with nonzero alpha widens the box, even a faint one.
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    // With no opaque pixel at all, right stays at -1 and the whole converted image is returned
    // uncropped.
    if (right < 0)
        return argb;
    // Both corners are inclusive: opaque columns 2 to 5 give a width of 4.
    return argb.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

QString regionalIndicators(const QString &code)
{
    // Only two uppercase ASCII letters qualify. Callers uppercase the code first, so "fr" arrives
    // as "FR".
    const bool twoLetters = code.size() == 2 && code.at(0) >= 'A' && code.at(0) <= 'Z' &&
                            code.at(1) >= 'A' && code.at(1) <= 'Z';
    if (!twoLetters)
        return QString::fromUcs4(U"\U0001F30D");
    // Each letter is moved by the same offset into the Unicode regional indicator symbols, so "FR"
    // becomes U+1F1EB U+1F1F7, which emoji fonts draw as one flag.
    const char32_t letters[] = {char32_t(code.at(0).unicode() + 127397),
                                char32_t(code.at(1).unicode() + 127397)};
    return QString::fromUcs4(letters, 2);
}

// Each flag is decoded, cropped and scaled once per size; rows and cards showing it again take
// the cached picture. A null pixmap means there is no picture, not even the unknown flag's.
QPixmap flagPicture(const QString &code, const QSize &size)
{
    // The screen ratio is part of the key, so screens with different scaling never share a scaled
    // picture.
    const QString key = QStringLiteral("corvane-flag:%1:%2x%3@%4")
                            .arg(code)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(ScreenPixmap::ratio());
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    QImage picture(QStringLiteral(":/images/banners/%1.png").arg(code));
    // An unknown code falls back to the shared unknown-flag picture before any null result is
    // possible.
    if (picture.isNull())
        picture.load(QStringLiteral(":/images/banners/UNKN.png"));
    if (!picture.isNull())
        cached = ScreenPixmap::scaled(QPixmap::fromImage(croppedToOpaque(picture)), size);
    QPixmapCache::insert(key, cached);
    return cached;
}

} // namespace

void setFlagImage(QLabel *label, const QString &countryCode, int emojiPixelSize)
{
    const QString code = countryCode.trimmed().toUpper();
    // A label that has not been laid out yet (zero width or height) is sized by the emoji pixel
    // size in that dimension.
    const QSize target(label->width() > 0 ? label->width() : emojiPixelSize,
                       label->height() > 0 ? label->height() : emojiPixelSize);
    const QPixmap picture = flagPicture(code, target);
    if (!picture.isNull()) {
        // Clearing first removes any emoji text left from an earlier call on the same label.
        label->clear();
        label->setPixmap(picture);
    } else {
        // In the reverse case, the old pixmap is dropped so the text is what shows.
        label->setPixmap(QPixmap());
        label->setText(regionalIndicators(code));
        QFont emoji(QStringLiteral("Segoe UI Emoji"));
        emoji.setPixelSize(emojiPixelSize);
        label->setFont(emoji);
    }
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));
}

} // namespace ServerPresentation
