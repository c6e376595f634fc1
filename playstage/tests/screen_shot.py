"""The whole screen of the X server of DISPLAY as the stage host checks read
it: ImageMagick's `import -window root`, saved as a PNG and read back as
an RGB array."""
import subprocess

import numpy as np


def grab_screen(shot):
    """Saves the screen at `shot` and answers it as rows of RGB ints."""
    subprocess.run(["import", "-window", "root", shot], check=True)
    size = subprocess.run(["identify", "-format", "%w %h", shot], check=True, capture_output=True,
                          text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 3).astype(int)
