// What a clerk sees go wrong on a crowded page, found from the widgets
// themselves: buttons drawn over each other, button and label texts cut by
// their own width, buttons and labels cut off by the window or a panel, and
// windows that come up larger than their screen.
#pragma once

#include <QRect>
#include <QStringList>

class QWidget;

namespace tamsu::testing {

// Every fault of the visible buttons (every QAbstractButton, tool buttons
// and check boxes included) and one-line labels under `root`, one line
// each, naming the widgets by object name and text. A button's text fits
// when its font's advance (plus its icon) fits the contents rectangle its
// style leaves inside the margins, padding and border.
QStringList layout_faults(QWidget* root);

// Where a window stands on the screen it opens on.
QStringList window_faults(QWidget* window);

}  // namespace tamsu::testing
