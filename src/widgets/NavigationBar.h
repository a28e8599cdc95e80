#pragma once

class LanguageManager;
class QPushButton;
class QRect;
class QWidget;

// The bottom navigation bar (Home, Servers, Account, Settings) every page carries. Its labels
// let the mouse through: each page recognises clicks by position.
namespace NavigationBar {

enum Item { Home = 0, Servers = 1, Account = 2, Settings = 3 };

void build(QWidget *page, int activeItem);

// Where an item lies on a page of full height (corners inclusive).
QRect itemArea(int item);
// Where an item lies on this page now, lifted with the bar (setLift); pages recognise clicks by it.
QRect itemArea(const QWidget *page, int item);

// Keeps a widget of the page with the bar: it is lifted with it.
void pin(QWidget *widget);
bool isPinned(const QWidget *widget);

// In a window shorter than the page, the bar stays at the window's bottom edge while the page
// scrolls: lift is how far above its place on the full page the bar then stands. Pages built
// later on this page start with its lift.
void setLift(QWidget *page, int lift);

// A key over one item of the bar: the keyboard's and a screen reader's way to it. It lets the
// mouse through, so the page's recognition by position stays the only mouse path.
QPushButton *addKey(QWidget *page, int item);

// Sets the page's own bar labels from the catalogue (no fallback), upper-cased; bars of pages
// laid over this one are left alone. The page's keys are named after their items.
void translate(QWidget *page, const LanguageManager *languages);

} // namespace NavigationBar
