"""Masks of the control theme's scroll views, one per list height the screens use: white shows,
black hides (a thin black frame keeps the edge crisp)."""
from registry import add_picture


def scroll_mask(pic):
    pic.rect(0, 0, pic.w, pic.h, fill="#000000")
    pic.rect(2, 2, pic.w - 4, pic.h - 4, fill="#ffffff")


# 356: the social tab lists; 384: the cross-promotion list; 400: the profile view; 256: the
# country list.
for _h in (256, 356, 384, 400):
    add_picture("widget_ios/scrollView/mask-%d.png" % _h, 320, _h, scroll_mask, kind="mask",
                note="scroll view mask for lists %d high" % _h)
