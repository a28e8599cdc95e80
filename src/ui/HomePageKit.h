#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// What the home page is built from: its own small icons and its labels and buttons at the
// Parts' positions.
namespace HomePageKit {

constexpr char transparentButton[] = "border: 0; background: transparent;";

enum HomeIcon { ShieldIcon = 4, WarningIcon = 5, DownloadIcon = 6, UploadIcon = 7 };

// A shield with a check, a warning sign and two arrows, size pixels square.
QPixmap homeIcon(int kind, const QColor &color, int size);

// A transparent label, or one with the style given.
QLabel *makeLabel(QWidget *parent, const char *name, const QRect &rect,
                  const QString &style = QString());
QPushButton *makeButton(QWidget *parent, const char *name, const QRect &rect, const QString &style);

// Setting a style sheet re-polishes the widget and everything in it and repaints the window,
// even when the text is the one it already has; a state change that keeps a style skips that.
void restyleIfChanged(QWidget *widget, const QString &sheet);

} // namespace HomePageKit
