#!/usr/bin/env python3
"""The media viewer plays a phone's video and a voice memo in the real window (the grix binary under
Xvfb, driven through WebKitWebDriver like the smoke test).

    tests/smoke/media_test.py path/to/grix [--artifacts DIR]

What it checks, as a user of the window would see it:
  - a two-second MP4 (H.264 video, AAC sound) and a two-second M4A (AAC), made here with GStreamer's
    encoders and dropped onto the files page, open in the viewer, which reads "0:00 / 0:02";
  - the viewer's Play button plays each to its end: the time reads "0:02 / 0:02" and the button offers
    "Play" again; the video's picture is drawn in the window;
  - the engine says it can play the other kinds the viewer opens (MOV, WebM, Ogg, MP3, WAV).
A decoder missing from the machine fails with the Debian package that brings it.
"""

import argparse
import base64
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # importing the harness leaves no cache in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import smoke_test as window  # noqa: E402  (the real window's harness: X server, driver, checks)
from smoke_test import check, wait_until  # noqa: E402

REQUIRED_TOOLS = ["Xvfb", "WebKitWebDriver", "dbus-run-session", "xdotool", "xwininfo", "xprop", "import",
                  "gst-launch-1.0", "gst-inspect-1.0"]

# The GStreamer elements that make the clips, with the Debian package of each.
ENCODERS = {
    "videotestsrc": "gstreamer1.0-plugins-base",
    "audiotestsrc": "gstreamer1.0-plugins-base",
    "x264enc": "gstreamer1.0-plugins-ugly",
    "avenc_aac": "gstreamer1.0-libav",
    "mp4mux": "gstreamer1.0-plugins-good",
}

SECONDS = 2
VIDEO = (f"videotestsrc num-buffers={30 * SECONDS} ! video/x-raw,width=320,height=240,framerate=30/1 ! "
         "videoconvert ! x264enc speed-preset=veryfast ! video/x-h264,profile=high ! queue ! mux.")
SOUND = (f"audiotestsrc wave=sine freq=440 num-buffers={100 * SECONDS} samplesperbuffer=441 ! "
         "audio/x-raw,rate=44100,channels=1 ! audioconvert ! avenc_aac ! queue ! mux.")


class Clip:
    def __init__(self, name, mime_type, pipeline, codecs, decoder_package):
        self.name = name
        # What the desktop's MIME database calls the file, as the web view reports it for a dropped file.
        self.mime_type = mime_type
        self.pipeline = pipeline
        self.codecs = codecs
        self.decoder_package = decoder_package
        self.path = None

    @property
    def playable_type(self):
        return f'{self.mime_type}; codecs="{self.codecs}"'

    def __str__(self):
        return f"{self.name} ({self.mime_type}, {self.codecs})"


CLIPS = [
    # H.264 in its High profile, as phones record it (OpenH264 decodes only the baseline profile).
    Clip("phone-video.mp4", "video/mp4", f"{VIDEO} {SOUND}", "avc1.640028, mp4a.40.2", "gstreamer1.0-libav"),
    Clip("voice-memo.m4a", "audio/mp4", SOUND, "mp4a.40.2", "gstreamer1.0-libav"),
]

# The other kinds a person keeps and the viewer opens, with the package that decodes them.
OTHER_KINDS = [
    ("MOV video (H.264, AAC)", 'video/quicktime; codecs="avc1.640028, mp4a.40.2"', "gstreamer1.0-libav"),
    ("MP4 video (HEVC)", 'video/mp4; codecs="hvc1.1.6.L93.B0"', "gstreamer1.0-libav"),
    ("WebM video (VP8, Vorbis)", 'video/webm; codecs="vp8, vorbis"', "gstreamer1.0-plugins-good"),
    ("WebM video (VP9, Opus)", 'video/webm; codecs="vp9, opus"', "gstreamer1.0-plugins-good"),
    ("WebM video (AV1)", 'video/webm; codecs="av01.0.05M.08"', "gstreamer1.0-plugins-bad"),
    ("Ogg sound (Vorbis)", 'audio/ogg; codecs="vorbis"', "gstreamer1.0-plugins-base"),
    ("Ogg sound (Opus)", 'audio/ogg; codecs="opus"', "gstreamer1.0-plugins-base"),
    ("MP3 sound", "audio/mpeg", "gstreamer1.0-plugins-good"),
    ("WAV sound", 'audio/wav; codecs="1"', "gstreamer1.0-plugins-good"),
]


def make_clips(folder):
    """Encodes the clips into `folder`; False (with what is missing) when the encoders are not there."""
    # The machine's own GStreamer, whatever GST_ switches the program is given to compare configurations.
    env = {k: v for k, v in os.environ.items() if not k.startswith("GST_")}
    missing = sorted({package for element, package in ENCODERS.items()
                      if subprocess.run(["gst-inspect-1.0", element], env=env, capture_output=True).returncode != 0})
    if not check(not missing, "GStreamer's encoders for the test clips are installed",
                 f"missing {', '.join(missing)} (scripts/install-deps.sh installs them)"):
        return False
    for clip in CLIPS:
        clip.path = os.path.join(folder, clip.name)
        pipeline = f"mp4mux name=mux ! filesink location={clip.path} {clip.pipeline}"
        made = window.run(["gst-launch-1.0", "-q", *pipeline.split()], env, timeout=120)
        if not check(made.returncode == 0 and os.path.getsize(clip.path) > 0, f"{clip.name} is encoded",
                     (made.stdout + made.stderr)[-400:]):
            return False
    return True


# ---- the page -----------------------------------------------------------------------------------

FILES_BUTTON = "//button[@aria-label='Files']"
FILES_PAGE = "//section[@aria-label='Files page']"

# Drops files onto the files page as the desktop's file manager does: one drag carrying File objects.
DROP_FILES = """
const [files] = args;
const transfer = new DataTransfer();
for (const file of files) {
  const bytes = Uint8Array.from(atob(file.data), (c) => c.charCodeAt(0));
  transfer.items.add(new File([bytes], file.name, {type: file.type}));
}
const page = document.querySelector('section[aria-label="Files page"]');
for (const type of ['dragenter', 'dragover', 'drop']) {
  page.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
}
return true;
"""

# What the viewer's media element and controls show.
PLAYER_STATE = """
const dialog = document.querySelector('[role=dialog][aria-labelledby="media-viewer-title"]');
const media = dialog && dialog.querySelector('video, audio');
if (!media) return {media: null, text: dialog ? dialog.innerText.slice(0, 300) : null};
const play = dialog.querySelector('button[aria-label="Play"], button[aria-label="Pause"]');
const time = [...dialog.querySelectorAll('*')].find(
  (e) => e.children.length === 0 && /^\\d+:\\d\\d \\/ \\d+:\\d\\d$/.test(e.textContent.trim()));
const box = media.getBoundingClientRect();
return {
  media: media.tagName.toLowerCase(),
  time: time ? time.textContent.trim() : null,
  button: play ? play.getAttribute('aria-label') : null,
  ended: media.ended,
  currentTime: media.currentTime,
  duration: Number.isFinite(media.duration) ? media.duration : null,
  error: media.error ? `code ${media.error.code}: ${media.error.message}` : null,
  readyState: media.readyState,
  canPlay: media.canPlayType(args[0]),
  box: [Math.round(box.x), Math.round(box.y), Math.round(box.width), Math.round(box.height)],
};
"""


def card(name):
    return f"//*[@role='button'][@aria-label='Open {name}']"


def viewer(name):
    return f"//div[@role='dialog'][@aria-labelledby='media-viewer-title'][.//h2[normalize-space()='{name}']]"


def player_state(driver, clip):
    state = driver.execute(PLAYER_STATE, clip.playable_type)
    return state if isinstance(state, dict) and "__error" not in state else {}


def cannot_play(clip, state):
    return (f"{clip} does not play in the web view: canPlayType('{clip.playable_type}') answers "
            f"'{state.get('canPlay')}', media error {state.get('error')}; its decoders come with "
            f"{clip.decoder_package} (scripts/install-deps.sh installs it). The viewer shows {state}")


def picture_spread(env, wid, box):
    """The spread of the colours (standard deviation, 0 to 1) inside `box` of the window: about 0 for a
    blank area, well above it for the test clip's colour bars. A capture that fails gives its error text."""
    x, y, width, height = box
    inset = 6  # the element's border and the rounding of its box stay out
    crop = f"{width - 2 * inset}x{height - 2 * inset}+{x + inset}+{y + inset}"
    result = window.run(["import", "-window", wid, "-crop", crop, "+repage", "-format", "%[fx:standard_deviation]",
                         "info:"], env, timeout=20)
    try:
        return float(result.stdout.strip())
    except ValueError:
        return f"the capture failed: {result.stderr.strip()[:300] or result.returncode}"


class PictureWatch:
    """Samples the video's box in the window and keeps the best spread seen, or the last capture error."""

    def __init__(self, env, wid):
        self.env, self.wid = env, wid
        self.best, self.error = 0.0, None

    def sample(self, box):
        spread = picture_spread(self.env, self.wid, box)
        if isinstance(spread, str):
            self.error = spread
        else:
            self.best = max(self.best, spread)
        return self.drawn()

    def drawn(self):
        return self.best > 0.1

    def detail(self):
        return f"colour spread at most {self.best:.3f}" + (f"; {self.error}" if self.error else "")


def play_to_the_end(driver, env, wid, clip, artifacts):
    """Opens `clip` from its card, plays it with the viewer's own Play button to its end, and closes
    the viewer again."""
    if not check(driver.click(card(clip.name)) and driver.find(viewer(clip.name)),
                 f"a click on the card of {clip.name} opens the viewer"):
        return
    try:
        watch_playing(driver, env, wid, clip)
        if artifacts:
            time.sleep(1.0)  # the window shows the last frame the page drew
            window.run(["import", "-window", wid, os.path.join(artifacts, f"media-{clip.name}.png")], env)
    finally:
        driver.click(f"{viewer(clip.name)}//button[@aria-label='Close viewer']")
        check(wait_until(lambda: driver.find(viewer(clip.name), timeout=0) is None, 10),
              f"Close viewer closes {clip.name}")


def watch_playing(driver, env, wid, clip):
    length = f"0:{SECONDS:02d}"

    def loaded():
        state = player_state(driver, clip)
        return state.get("error") or state.get("time") == f"0:00 / {length}"

    wait_until(loaded, 60)
    state = player_state(driver, clip)
    if not check(state.get("time") == f"0:00 / {length}" and not state.get("error"),
                 f"the viewer reads \"0:00 / {length}\" for {clip.name}", cannot_play(clip, state)):
        return
    picture = PictureWatch(env, wid)

    def play_and_watch():
        """Presses Play and waits for the end, looking at the video's box in the window meanwhile."""
        driver.click(f"{viewer(clip.name)}//button[@aria-label='Play']")

        def finished_while_watching():
            state = player_state(driver, clip)
            if state.get("media") == "video" and state.get("box") and not state.get("error"):
                picture.sample(state["box"])
            return state.get("ended") or state.get("error")

        wait_until(finished_while_watching, 60, 0.2)
        return player_state(driver, clip)

    state = play_and_watch()
    check(state.get("ended") and state.get("time") == f"{length} / {length}" and state.get("button") == "Play",
          f"Play plays {clip.name} to its end: \"{length} / {length}\" and \"Play\" again",
          cannot_play(clip, state) if state.get("error") else f"the viewer shows {state}")
    if state.get("media") == "video":
        # The window shows the page's newest frame a moment after the page has it. On a loaded machine,
        # under Xvfb's software drawing, the box has at times stayed blank through a whole play and after
        # it; a second play gives the picture another chance before the check fails.
        wait_until(lambda: picture.sample(state["box"]), 20, 0.5)
        if not picture.drawn() and not state.get("error"):
            print(f"# no picture of {clip.name} seen in the window ({picture.detail()}); playing it again")
            state = play_and_watch()
            wait_until(lambda: picture.sample(state["box"]), 20, 0.5)
        check(picture.drawn(), f"the picture of {clip.name} is drawn in the window", picture.detail())


def check_other_kinds(driver):
    answers = driver.execute("return args[0].map((type) => document.createElement('video').canPlayType(type));",
                             [mime for _, mime, _ in OTHER_KINDS])
    if not check(isinstance(answers, list) and len(answers) == len(OTHER_KINDS), "the web view answers canPlayType",
                 str(answers)):
        return
    for (kind, mime, package), answer in zip(OTHER_KINDS, answers):
        check(answer in ("maybe", "probably"), f"the web view plays {kind}",
              f"canPlayType('{mime}') answered '{answer}'; its decoder comes with {package}")


def media_flow(grix, env, work, artifacts):
    driver = window.WebDriver(env, grix, ["--automation"])
    try:
        wid = wait_until(lambda: window.main_window_id(env), 20)
        if not check(wid is not None, "the window \"Grix\" appears"):
            return
        check_other_kinds(driver)
        if not window.create_vault_journey(driver, env, wid, None):
            return
        if not check(driver.click(FILES_BUTTON) and driver.find(FILES_PAGE), "the rail's Files button opens the files page"):
            return
        files = [{"name": c.name, "type": c.mime_type, "data": base64.b64encode(open(c.path, "rb").read()).decode()}
                 for c in CLIPS]
        driver.execute(DROP_FILES, files)
        cards = all(driver.find(card(c.name), timeout=30) for c in CLIPS)
        if not check(cards, "the dropped clips appear as cards on the files page"):
            return
        for clip in CLIPS:
            play_to_the_end(driver, env, wid, clip, artifacts)
    finally:
        driver.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("grix")
    parser.add_argument("--artifacts", help="folder for screenshots")
    args = parser.parse_args()
    grix = os.path.abspath(args.grix)

    with window.window_session("grix-media-", REQUIRED_TOOLS) as (work, env):
        if args.artifacts:
            os.makedirs(args.artifacts, exist_ok=True)
        if make_clips(work):
            media_flow(grix, env, work, args.artifacts)
    return window.verdict("media")

if __name__ == "__main__":
    sys.exit(main())
