#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates tests/fixtures/audio/ and tests/fixtures/video/: short, low-resolution clips from
# ffmpeg's own test sources (so a rerun gives the same kind of bytes), and MIDI files built here.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
audio="$root/tests/fixtures/audio"
video="$root/tests/fixtures/video"
mkdir -p "$audio" "$video"

command -v ffmpeg >/dev/null && command -v sox >/dev/null && command -v lame >/dev/null || {
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ffmpeg sox lame
}

ff() { ffmpeg -hide_banner -loglevel error -y -fflags +bitexact "$@"; }
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=$2"; }
# shellcheck disable=SC2086
picture() { echo "-f lavfi -i testsrc=size=$1:rate=25:duration=$2"; }

# MP3: MPEG-1 and MPEG-2 layer III, constant and variable bitrate, with and without ID3v2.
ff $(tone 44100 1) -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 "$audio/mpeg1-cbr.mp3"
ff $(tone 44100 2) -c:a libmp3lame -q:a 6 -id3v2_version 3 -metadata title=Tone \
  "$audio/mpeg1-vbr-id3.mp3"
ff $(tone 22050 2) -c:a libmp3lame -b:a 32k -id3v2_version 0 -write_xing 0 "$audio/mpeg2-cbr.mp3"
ff $(tone 22050 2) -c:a libmp3lame -b:a 24k -id3v2_version 4 -metadata artist=Ornavel \
  "$audio/mpeg2-cbr-id3.mp3"
# MPEG-2.5 (8 kHz, 16 kbit/s: 144-byte frames) with an ID3v1 tag behind the last frame; lame,
# since ffmpeg's muxer writes no ID3v1 tag here.
sox -n -r 8000 -c 1 -b 16 "$audio/.tone8k.wav" synth 4 sine 440
lame --quiet -t -b 16 --resample 8 --id3v1-only --tt Tone --ta Ornavel "$audio/.tone8k.wav" \
  "$audio/mpeg25-id3v1.mp3"
rm "$audio/.tone8k.wav"

ff $(tone 8000 0.5) -c:a pcm_s16le "$audio/tone.wav"
# Broadcast WAV: a "bext" chunk between "fmt " and "data".
ff $(tone 8000 0.5) -c:a pcm_s16le -write_bext 1 -metadata description=Tone \
  -metadata originator=Ornavel "$audio/tone-bext.wav"
ff $(tone 8000 0.5) -c:a pcm_s16be "$audio/tone.aiff"
ff $(tone 8000 1) -c:a aac -b:a 16k -ac 1 -f ipod "$audio/tone.m4a"
ff $(tone 8000 1) -c:a aac -b:a 16k -ac 1 -f mp4 -brand "M4B " "$audio/tone.m4b"

# Video: tiny test pictures, some with a tone.
ff $(picture 64x48 1) -c:v mpeg4 -q:v 10 -f mp4 "$video/clip.mp4"
ff $(picture 64x48 1) -c:v mpeg4 -q:v 10 -f mp4 -brand "M4V " "$video/clip.m4v"
# Fragmented: an empty moov, five moof/mdat pairs and an mfra index at the end.
ff $(picture 64x48 2) -c:v mpeg4 -q:v 10 -g 10 -f mp4 \
  -movflags frag_keyframe+empty_moov+default_base_moof "$video/clip-fragmented.mp4"
ff $(picture 64x48 1) -c:v mpeg4 -q:v 10 -f mov "$video/clip.mov"
ff $(picture 128x96 1) $(tone 8000 1) -c:v h263 -q:v 20 -c:a aac -b:a 12k -ac 1 \
  -f 3gp -brand 3gp4 "$video/clip-3gp4.3gp"
ff $(picture 128x96 1) -c:v h263 -q:v 20 -f 3gp -brand 3gp5 "$video/clip-3gp5.3gp"
ff $(picture 64x48 1) $(tone 8000 1) -c:v mpeg4 -q:v 10 -c:a pcm_u8 -ac 1 "$video/clip.avi"
ff $(picture 64x48 1) -c:v mpeg1video -q:v 10 -f mpeg "$video/mpeg1-ps.mpg"
ff $(picture 64x48 1) -c:v mpeg2video -q:v 10 -f vob "$video/mpeg2-ps.mpg"
ff $(picture 64x48 1) -c:v mpeg1video -q:v 10 -f mpeg1video "$video/mpeg1-es.m1v"
ff $(picture 64x48 1) $(tone 8000 1) -c:v rv10 -q:v 10 -c:a real_144 -ar 8000 -ac 1 \
  -f rm "$video/clip.rm"

# MIDI: a format-0 Standard MIDI File with one track of three notes, and the same wrapped in a
# RIFF "RMID" form.
python3 - "$audio" <<'PY'
import struct, sys
out = sys.argv[1]
events = bytearray()
for note in (60, 64, 67):
    events += bytes([0x00, 0x90, note, 0x40, 0x60, 0x80, note, 0x40])
events += bytes([0x00, 0xFF, 0x2F, 0x00])
smf = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(events)) + events
assert len(smf) % 2 == 0
open(f"{out}/notes.mid", "wb").write(smf)
data = b"data" + struct.pack("<I", len(smf)) + smf
open(f"{out}/notes-riff.mid", "wb").write(b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data)
PY

du -cb "$audio"/* "$video"/* | tail -1
