"""A 5 x 7 pixel font for the words the pictures carry (the PTZ labels), shared by the scripts that
draw the button images and the skin."""

GLYPHS = {
    'C': [' ### ', '#   #', '#    ', '#    ', '#    ', '#   #', ' ### '],
    'F': ['#####', '#    ', '#    ', '#### ', '#    ', '#    ', '#    '],
    'I': ['#####', '  #  ', '  #  ', '  #  ', '  #  ', '  #  ', '#####'],
    'M': ['#   #', '## ##', '# # #', '# # #', '#   #', '#   #', '#   #'],
    'O': [' ### ', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '],
    'R': ['#### ', '#   #', '#   #', '#### ', '# #  ', '#  # ', '#   #'],
    'S': [' ####', '#    ', '#    ', ' ### ', '    #', '    #', '#### '],
    'U': ['#   #', '#   #', '#   #', '#   #', '#   #', '#   #', ' ### '],
    'Z': ['#####', '    #', '   # ', '  #  ', ' #   ', '#    ', '#####'],
}
GAP = 1  # columns between letters


def text_width(word, scale):
    return (len(word) * (5 + GAP) - GAP) * scale


def text_pixel(word, scale, x, y):
    """Whether pixel (x, y) of the word's box (top left 0, 0) is ink."""
    if x < 0 or y < 0 or y >= 7 * scale:
        return False
    cell = 5 + GAP
    col, row = int(x // scale), int(y // scale)
    letter, c = divmod(col, cell)
    if letter >= len(word) or c >= 5:
        return False
    return GLYPHS[word[letter]][row][c] == '#'
