#pragma once

namespace zorv::ui {

// How the cards of a wall are laid out: the number of columns and a card's width. A card is as
// high as its 16:9 picture plus its foot line and frame.
struct CardGrid {
    int columns = 1;
    double cardWidth = 0;
};

// The height of a card beyond its picture: foot line and frame.
inline constexpr double cardFoot = 38;

// `count` cards in `width` x `height` with `gap` between them; `wanted` columns when above 0,
// else the largest cards that all stay in sight, or scrolling cards of about 300 pixels when
// they would be smaller than 260.
CardGrid fitCards(int count, double width, double height, double gap, int wanted);

} // namespace zorv::ui
