/*
 * Builds a fixed 363 by 72 server card from absolutely placed labels under a single transparent
 * button that spans the card: a flag, name and subtitle on the left, four signal bars, and a
 * right-hand column of the ping over a latency word. setServer fills in the server's name, flag,
 * ping and lit bars; retranslate redoes the translated texts and the spoken name, and
 * layOutLatencyColumn then widens the right column to fit them, moving the bars left and narrowing
 * the names. A click anywhere emits setCurrent, and the favourite button, which has no area,
 * toggles and reports the favourite state.
 */
#include "servers/RecomendedServerItem.h"

#include "i18n/LanguageManager.h"
#include "servers/ServerPresentation.h"
#include "widgets/Accessibility.h"
#include "widgets/CaptionFit.h"
#include "widgets/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

// Colour of the bars that are not lit.
const char unlitColor[] = "#666666";
// Object names of the four bars, shortest first.
const char *const barNames[] = {"barSignal_1", "barSignal_2", "barSignal_3", "barSignal_4"};

// Makes a child label with its object name, geometry and style in one step; the parent owns it.
QLabel *cardLabel(QWidget *parent, const char *name, const QRect &rect, const QString &style)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(rect);
    label->setStyleSheet(style);
    return label;
}

QString barStyle(bool lit)
{
    // Lit bars take the theme's accent colour, the others the grey above.
    return QStringLiteral("background-color: %1; border: 0; border-radius: 1px;")
        .arg(QLatin1String(lit ? Theme::accent : unlitColor));
}

// The right-hand column: the ping over the latency word, right-aligned, with the signal bars
// 8 pixels to its left and the names up to 10 pixels before the bars.
constexpr int columnRight = 349;
// The column is never narrower than 34, which puts its left edge at 349 - 34 = 315, where the
// labels start.
constexpr int narrowestColumn = 34;
// Four bars 4 wide at a 6-pixel pitch: 3 * 6 + 4 = 22.
constexpr int barsWidth = 22;
// Every bar's bottom edge sits at y 47.
constexpr int barBottom = 47;
constexpr int nameLeft = 80;
// With the narrowest column the bars start at 315 - 8 - 22 = 285, and the names get min(190, 285 -
// 10 - 80) = 190.
constexpr int widestName = 190;

int barHeight(int bar)
{
    // Heights 6, 10, 14 and 18 for bars 0 to 3; bar 0 has its top at 47 - 6 = 41.
    return 6 + 4 * bar;
}

} // namespace

RecomendedServerItem::RecomendedServerItem(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(363, 72);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setGeometry(0, 0, 363, 72);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    // A radius of 36, half the card's height, rounds each end into a semicircle.
    frame->setStyleSheet(QStringLiteral(
        "background-color: #FFFFFF; border: 1px solid rgba(0,0,0,34); border-radius: 36px;"));

    // A style sheet without a selector on the frame also reaches its children, so each label
    // resets the border and background to transparent.
    const QString plain = QStringLiteral("border: 0; background: transparent;");
    labelFlag = cardLabel(frame, "labelFlag", QRect(28, 26, 28, 20), plain);
    labelName =
        cardLabel(frame, "labelName", QRect(nameLeft, 15, widestName, 22),
                  plain + QStringLiteral(" color: %1; font-family: Roboto; font-size: 14pt;")
                              .arg(QLatin1String(Theme::primaryText)));
    labelSubtitle = cardLabel(frame, "labelSubtitle", QRect(nameLeft, 37, widestName, 18), plain);
    for (int bar = 0; bar < 4; ++bar) {
        // The object name is set from barNames right after.
        bars[bar] = cardLabel(frame, "",
                              QRect(285 + 6 * bar, barBottom - barHeight(bar), 4, barHeight(bar)),
                              barStyle(false));
        bars[bar]->setObjectName(QLatin1String(barNames[bar]));
    }
    labelPing =
        cardLabel(frame, "labelPing", QRect(315, 16, 34, 18),
                  plain + QStringLiteral(" color: %1; font-family: Roboto; font-size: 10px;")
                              .arg(QLatin1String(Theme::accentText)));
    labelPing->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    labelLatencyLabel =
        cardLabel(frame, "labelLatencyLabel", QRect(315, 34, 34, 16),
                  plain + QStringLiteral(" color: %1; font-family: Roboto; font-size: 8pt; "
                                         "letter-spacing: 0.8px;")
                              .arg(QLatin1String(Theme::secondaryText)));
    labelLatencyLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // An empty rectangle gives the favourite icon no area on the card.
    labelFavorite = cardLabel(frame, "labelFavorite", QRect(), plain);
    labelFavorite->setPixmap(QPixmap(QStringLiteral(":/images/buttons/unfavoriteState.png")));
    pushButtonFavorite = new QPushButton(frame);
    pushButtonFavorite->setObjectName(QStringLiteral("pushButtonFavorite"));
    pushButtonFavorite->setGeometry(QRect());
    // It has no area on the card: nothing for the keyboard or a screen reader to land on.
    Accessibility::hide(pushButtonFavorite);
    connect(pushButtonFavorite, &QPushButton::clicked, this,
            &RecomendedServerItem::on_pushButtonFavorite_clicked);

    // Made after the labels, so it stacks above them and takes clicks over the whole card.
    pushButton = new QPushButton(frame);
    pushButton->setObjectName(QStringLiteral("pushButton"));
    pushButton->setGeometry(0, 0, 363, 72);
    pushButton->setFont(QFont(QStringLiteral("Open Sans")));
    pushButton->setCursor(Qt::PointingHandCursor);
    pushButton->setStyleSheet(QStringLiteral("border: 0; background: transparent;"));
    connect(pushButton, &QPushButton::clicked, this, &RecomendedServerItem::on_pushButton_clicked);
    // Runs with no language manager and no server yet, so the spoken name starts empty.
    retranslate();
}

void RecomendedServerItem::setLanguageManager(LanguageManager *manager)
{
    languageManager = manager;
    // UniqueConnection keeps repeated calls with the same manager from connecting twice.
    if (manager)
        connect(manager, &LanguageManager::translate, this, &RecomendedServerItem::retranslate,
                Qt::UniqueConnection);
    retranslate();
}

void RecomendedServerItem::retranslate()
{
    // The card is one button to a screen reader, named by what it shows.
    pushButton->setAccessibleName(
        hasServer ? ServerPresentation::spokenText(languageManager, serverData) : QString());
    labelSubtitle->setText(
        textWithFallback(languageManager, "connection.selectedlocation", "Selected Location"));
    labelLatencyLabel->setText(
        ServerPresentation::cardLatencyWord(languageManager, hasServer, serverData.ping));
    // Column widths depend on the texts just set, so the layout follows every retranslation.
    layOutLatencyColumn();
}

// A latency word longer than the column (most, in French and Spanish) widens the column to the
// left; the bars and the names make room.
void RecomendedServerItem::layOutLatencyColumn()
{
    const auto textWidth = [](QLabel *label) {
        label->ensurePolished();
        return label->fontMetrics().horizontalAdvance(label->text());
    };
    // For a latency word 50 wide, the column is 50, its left edge 299, the bars start at 269 and
    // the names get min(190, 269 - 10 - 80) = 179.
    const int width =
        qMax(narrowestColumn, qMax(textWidth(labelPing), textWidth(labelLatencyLabel)));
    const int left = columnRight - width;
    labelPing->setGeometry(left, 16, width, 18);
    labelLatencyLabel->setGeometry(left, 34, width, 16);
    const int barsLeft = left - 8 - barsWidth;
    for (int bar = 0; bar < 4; ++bar)
        bars[bar]->move(barsLeft + 6 * bar, barBottom - barHeight(bar));
    const int nameWidth = qMin(widestName, barsLeft - 10 - nameLeft);
    labelName->resize(nameWidth, labelName->height());
    labelSubtitle->resize(nameWidth, labelSubtitle->height());
    // The subtitle is fitted to its new width with sizes 10pt, 9pt and 8pt offered.
    CaptionFit::fitTextSize(labelSubtitle,
                            QStringLiteral("border: 0; background: transparent; color: %1; "
                                           "font-family: Roboto;")
                                .arg(QLatin1String(Theme::accentText)),
                            {"10pt", "9pt", "8pt"});
}

void RecomendedServerItem::setServer(const ServerData &server)
{
    serverData = server;
    // Set before retranslate so the spoken name and latency word describe this server.
    hasServer = true;
    labelName->setText(ServerPresentation::displayName(server));
    ServerPresentation::setFlagImage(labelFlag, server.countryCode, 28);
    labelPing->setText(ServerPresentation::cardPingText(server.ping));
    const int lit = ServerPresentation::cardLitBars(server.ping);
    // The first lit bars, shortest first, take the accent colour.
    for (int bar = 0; bar < 4; ++bar)
        bars[bar]->setStyleSheet(barStyle(bar < lit));
    // The favourite icon is cleared for a newly set server.
    labelFavorite->setPixmap(QPixmap());
    retranslate();
}

void RecomendedServerItem::on_pushButton_clicked()
{
    emit setCurrent(serverData.id, true);
}

void RecomendedServerItem::on_pushButtonFavorite_clicked()
{
    // Only the card's copy of the server changes; the signal below reports the new state.
    serverData.isFavorite = !serverData.isFavorite;
    const QString icon =
        QStringLiteral(":/images/buttons/%1State.png")
            .arg(serverData.isFavorite ? QStringLiteral("favorite") : QStringLiteral("unfavorite"));
    // The chosen icon is drawn at 24 by 24, ignoring its aspect ratio.
    labelFavorite->setPixmap(
        QPixmap(icon).scaled(24, 24, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    emit favoriteToggled(serverData.id, serverData.isFavorite);
}
