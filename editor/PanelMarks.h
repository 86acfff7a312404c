#pragma once

// Which of a panel's marks a paint pass draws. A panel that keeps a picture of itself sorts its
// marks in two: the `kept` marks are fixed and lie beneath every mark that moves, so they can be
// drawn once into the kept picture; the `everyFrame` marks are the ones that move and the fixed
// ones drawn over them, which a frame draws again over the picture. `all` is every mark at once,
// in the panel's own order.
enum class PanelMarks
{
    kept,
    everyFrame,
    all
};

inline bool drawsKept (PanelMarks marks) noexcept { return marks != PanelMarks::everyFrame; }
inline bool drawsEveryFrame (PanelMarks marks) noexcept { return marks != PanelMarks::kept; }
