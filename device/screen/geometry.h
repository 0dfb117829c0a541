// geometry.h — the device's screen, in points: a phone of 375 x 812 in portrait, with the
// heights of the bars the Settings app and the home screen draw. The Settings app sizes its
// tables from it, and the screen's layout places everything by it, so that a row the table
// says is on screen is the row a screenshot shows.
#pragma once

namespace screen {

inline constexpr double kWidth = 375, kHeight = 812;
inline constexpr double kStatusBar = 44, kHomeIndicator = 34;
inline constexpr double kNavigationBar = 44, kLargeTitle = 52, kSearchBar = 52;

// Where a page's table starts: under the navigation bar, and on the root page under its large
// title and its search field too.
constexpr double tableTop(bool rootPage) {
  return kStatusBar + kNavigationBar + (rootPage ? kLargeTitle + kSearchBar : 0);
}
// How much of a page's table is on screen: down to the bottom of the screen.
constexpr double tableHeight(bool rootPage) { return kHeight - tableTop(rootPage); }

}  // namespace screen
