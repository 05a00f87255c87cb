SOUNDS = []
