/*
 * Builds the bottom bar on a page from fixed geometry and keeps it, with every widget pinned to
 * it, at the page's lift, which lives in a dynamic property. build adds a backdrop, the bar frame
 * with its shadow and, per item, an icon, a label and a highlight for the active one; addKey lays
 * mouse-transparent buttons over the items. setLift moves each pinned direct child to its recorded
 * full-page y minus the lift. translate later replaces the placeholder label texts.
 */
#include "widgets/NavigationBar.h"

#include "i18n/LanguageManager.h"
#include "widgets/Contrast.h"
#include "widgets/IconPainter.h"
#include "widgets/Theme.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPushButton>

namespace NavigationBar {

namespace {

// barX and barY place the bar on a full-height page; itemX holds the items' offsets inside the
// bar.
const int barX = 16;
// What the bar's labels stand on at the darkest: the active item's green glow over white.
const QColor barBackground(0xCD, 0xF3, 0xE7);
const int barY = 806;
const int itemX[] = {8, 101, 194, 286};
// Placeholder texts; translate replaces them from the catalogue.
const char *const itemTexts[] = {"HOME", "SERVERS", "ACCOUNT", "SETTINGS"};
const char *const itemLabelNames[] = {"mobileNavHomeLabel", "mobileNavServersLabel",
                                      "mobileNavAccountLabel", "mobileNavSettingsLabel"};
const char *const itemIconNames[] = {"labelHomeNavIcon", "labelServersNavIcon",
                                     "labelAccountNavIcon", "labelSettingsNavIcon"};
const char *const itemKeyNames[] = {"pushButtonNavigationHome", "pushButtonNavigationServers",
                                    "pushButtonNavigationAccount", "pushButtonNavigationSettings"};
const char *const itemTextKeys[] = {"nav.home", "nav.servers", "nav.account", "nav.settings"};

// Both kept as dynamic properties: a page's lift, and a pinned widget's y on the full page.
const char *const liftProperty = "navigationBarLift";
const char *const pinnedYProperty = "navigationBarPinnedY";
const char *const backdropName = "navigationBarBackdrop";

int liftOf(const QWidget *page)
{
    // A null page, or one with no lift set, counts as unlifted.
    return page ? page->property(liftProperty).toInt() : 0;
}

QLabel *passiveLabel(QWidget *parent, const QRect &rect)
{
    auto *label = new QLabel(parent);
    label->setGeometry(rect);
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

QRect itemArea(int item)
{
    // Bar position plus item offset, 8 down inside the bar: Servers is x 16+101 = 117, y 814, 85
    // by 59.
    return QRect(barX + itemX[item], barY + 8, 85, 59);
}

QRect itemArea(const QWidget *page, int item)
{
    // Lifted by 100, Servers' area moves up to y 714.
    return itemArea(item).translated(0, -liftOf(page));
}

void pin(QWidget *widget)
{
    // The current y is taken as the widget's place on the full page; it is then moved up by the
    // parent page's present lift.
    widget->setProperty(pinnedYProperty, widget->y());
    widget->move(widget->x(), widget->y() - liftOf(widget->parentWidget()));
}

bool isPinned(const QWidget *widget)
{
    return widget->property(pinnedYProperty).isValid();
}

void setLift(QWidget *page, int lift)
{
    page->setProperty(liftProperty, lift);
    // The backdrop shows only while the bar is lifted.
    if (auto *backdrop =
            page->findChild<QWidget *>(QLatin1String(backdropName), Qt::FindDirectChildrenOnly))
        backdrop->setVisible(lift > 0);
    // The bar's soft shadow, drawn again over what scrolls beneath it, darkens there; lifted,
    // the backdrop sets the bar apart instead.
    if (auto *bar =
            page->findChild<QFrame *>(QStringLiteral("frameBottomNav"), Qt::FindDirectChildrenOnly);
        bar && bar->graphicsEffect())
        bar->graphicsEffect()->setEnabled(lift == 0);
    // Only direct children are looked at, so a widget pinned deeper in the tree is not moved here.
    for (QWidget *child : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant pinnedY = child->property(pinnedYProperty);
        if (pinnedY.isValid())
            child->move(child->x(), pinnedY.toInt() - lift);
    }
}

QPushButton *addKey(QWidget *page, int item)
{
    auto *key = new QPushButton(page);
    key->setObjectName(QLatin1String(itemKeyNames[item]));
    // Placed at the full-page area; pin then lifts it with the page.
    key->setGeometry(itemArea(item));
    key->setFlat(true);
    key->setStyleSheet(QStringLiteral("border: 0; background: transparent;"));
    key->setAttribute(Qt::WA_TransparentForMouseEvents);
    key->setFocusPolicy(Qt::TabFocus);
    pin(key);
    return key;
}

void translate(QWidget *page, const LanguageManager *languages)
{
    for (int item = Home; item <= Settings; ++item) {
        const QString text = languages->text(QLatin1String(itemTextKeys[item]));
        // The search also reaches into pages laid over this one; only labels whose parent is this
        // page's own bar are set.
        for (QLabel *label : page->findChildren<QLabel *>(QLatin1String(itemLabelNames[item]))) {
            if (label->parentWidget()->parentWidget() == page)
                label->setText(text.toUpper());
        }
        // Keys are direct children, so the keys of an overlaid page keep their names.
        if (auto *key = page->findChild<QPushButton *>(QLatin1String(itemKeyNames[item]),
                                                       Qt::FindDirectChildrenOnly))
            key->setAccessibleName(text);
    }
}

void build(QWidget *page, int activeItem)
{
    // A page laid over another scrolls with it, so its bar stands where the other's does.
    if (!page->property(liftProperty).isValid())
        page->setProperty(liftProperty, liftOf(page->parentWidget()));
    // Lifted, the bar stands over the scrolling page: what scrolls below it fades out, and a
    // press on the bar reaches the page's zones, not a control that scrolled beneath.
    auto *backdrop = new QWidget(page);
    backdrop->setObjectName(QLatin1String(backdropName));
    // Spans the page's width from the bar's top to y 914, 108 high; the gradient is clear for its
    // top 30% and opaque from 55%, so content fades out behind the bar.
    backdrop->setGeometry(0, barY, 411, 914 - barY);
    backdrop->setAttribute(Qt::WA_StyledBackground);
    backdrop->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgba(247,250,253,0), "
        "stop:0.3 rgba(247,250,253,0), stop:0.55 rgba(247,250,253,255), "
        "stop:1 rgba(247,250,253,255));"));
    backdrop->setVisible(liftOf(page) > 0);
    pin(backdrop);
    // Raised above what the page already holds; the bar, raised last, ends above it.
    backdrop->raise();

    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("frameBottomNav"));
    bar->setGeometry(barX, barY, 379, 75);
    bar->setStyleSheet(QStringLiteral("background: rgba(255,255,255,247); border: 1px solid "
                                      "rgba(0,0,0,31); border-radius: 37px;"));
    auto *shadow = new QGraphicsDropShadowEffect(bar);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 18));
    bar->setGraphicsEffect(shadow);
    // Starts as setLift would leave it for the page's present lift.
    shadow->setEnabled(liftOf(page) == 0);
    // The frame lets presses through to the page's zones.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    pin(bar);

    for (int item = Home; item <= Settings; ++item) {
        const bool active = item == activeItem;
        const QColor color(QLatin1String(active ? Theme::accent : "#7A8493"));
        if (active) {
            auto *highlight = new QFrame(bar);
            highlight->setObjectName(QStringLiteral("frameNavigationHighlight"));
            // Bar coordinates: the offsets itemArea uses, without the bar's own position.
            highlight->setGeometry(itemX[item], 8, 85, 59);
            highlight->setStyleSheet(
                QStringLiteral("background-color: rgba(4,213,149,46); border: 1px "
                               "solid rgba(4,213,149,87); border-radius: 29px;"));
            highlight->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        QLabel *icon = passiveLabel(bar, QRect(itemX[item], 12, 85, 31));
        icon->setObjectName(QLatin1String(itemIconNames[item]));
        icon->setStyleSheet(QStringLiteral("background: transparent; border: 0;"));
        icon->setPixmap(IconPainter::paint(item + 1, color, QSize(29, 29)));
        QLabel *text = passiveLabel(bar, QRect(itemX[item], 41, 85, 14));
        text->setObjectName(QLatin1String(itemLabelNames[item]));
        text->setText(QLatin1String(itemTexts[item]));
        text->setStyleSheet(
            QStringLiteral("background: transparent; border: 0; color: %1; font-family: "
                           "Roboto; font-size: 9px; font-weight: 400;")
                .arg(Contrast::readableOn(color, barBackground).name()));
    }
    bar->raise();
}

} // namespace NavigationBar
