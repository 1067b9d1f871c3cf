// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a recording plays and seeks right in the players people use: ffmpeg (its frame count
// at the show's rate, its duration, a picture at each of several times), mpv (the same pictures
// through --start, and a play to the end with --untimed) and headless Chromium (a <video> seeked
// to the same times and drawn to a canvas, then played through). Each picture is compared with
// the exact frame of that time from a --frames run over the same stretch, and must be nearer to
// it than to the distinct pictures before and after.
//   node scripts/check-video-players.js VIDEO FRAMES_DIR
//   (e.g. zuklombvrant --headless --seconds 60 --record show.mp4, and --frames frames)
// Needs ffmpeg, mpv (zkv_player_check_packages in scripts/setup.sh), Chromium and npm ci in
// tests/web. Not a test of the suite: it prints ok or FAIL for each check, and exits 1 on a FAIL.
/* global require, process, console, __dirname, document */
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');
const puppeteer = require(require.resolve('puppeteer-core',
  { paths: [path.join(__dirname, '../tests/web')] }));
const { readPng } = require('../tests/web/png');
const { servePage } = require('../tests/web/page_server');

const [video, framesDir] = process.argv.slice(2);
if (!video || !framesDir) {
  console.error('usage: node scripts/check-video-players.js VIDEO FRAMES_DIR');
  process.exit(2);
}
const framePeriodS = 19912 / 1193182;
const palette = [[0, 0, 0], [85, 255, 255], [255, 85, 255], [255, 255, 255]];
const [screenWidth, screenHeight] = [320, 200];
let failures = 0;
const report = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
};

// The frames and the runs of equal ones (a frames folder writes equal frames to equal files).
const frameFiles = fs.readdirSync(framesDir).filter((name) => /^\d{6}\.png$/.test(name)).sort();
const runs = [];
let previous = null;
for (const name of frameFiles) {
  const bytes = fs.readFileSync(path.join(framesDir, name));
  if (previous && bytes.equals(previous)) runs[runs.length - 1].frames++;
  else runs.push({ first: Number(name.slice(0, 6)), frames: 1 });
  previous = bytes;
}
const pictureOf = (frame) => readPng(path.join(framesDir, frameFiles[frame])).pixels;

// The screen pixels whose colour is more than 64 off in some channel: the decoded picture
// (WIDTHxHEIGHT packed RGB or RGBA) sampled at the middle of each screen pixel.
function offPixels(rgb, width, height, channels, indices) {
  let off = 0;
  for (let y = 0; y < screenHeight; y++) {
    for (let x = 0; x < screenWidth; x++) {
      const dx = Math.floor(((x + 0.5) * width) / screenWidth);
      const dy = Math.floor(((y + 0.5) * height) / screenHeight);
      const at = (dy * width + dx) * channels;
      const want = palette[indices[y * screenWidth + x]];
      if (want.some((value, c) => Math.abs(value - rgb[at + c]) > 64)) off++;
    }
  }
  return off;
}

// Seek times: at each of eight places in the stretch, the run of three or more equal frames
// nearest to it, at the start of its middle frame (to the microsecond, rounded down). Players
// differ on a time between two frames (Chromium shows the frame that has begun, ffmpeg and mpv
// the next), but both are then in the run.
const seeks = [0.03, 0.12, 0.25, 0.38, 0.5, 0.63, 0.77, 0.95].map((share) => {
  const frame = Math.floor(share * (frameFiles.length - 1));
  let index = -1;
  runs.forEach((run, i) => {
    const nearer = index < 0 || Math.abs(run.first - frame) < Math.abs(runs[index].first - frame);
    if (run.frames >= 3 && nearer) index = i;
  });
  const run = runs[index];
  const middle = run.first + Math.floor(run.frames / 2);
  return { index, timeS: Math.floor(middle * framePeriodS * 1e6) / 1e6 };
});

function checkPicture(player, seek, rgb, width, height, channels) {
  const off = (run) => offPixels(rgb, width, height, channels, pictureOf(runs[run].first));
  const right = off(seek.index);
  const neighbours = [seek.index - 1, seek.index + 1].filter((i) => i >= 0 && i < runs.length);
  const nearest = Math.min(...neighbours.map(off));
  report(right < screenWidth * screenHeight / 100 && right < nearest,
    `${player} at ${seek.timeS.toFixed(6)} s: frames ${runs[seek.index].first}+` +
    `${runs[seek.index].frames}, ` +
    `${right} pixels off (the pictures beside it: ${nearest})`);
}

function ffmpegChecks(size) {
  const probe = (entries) => execFileSync('ffprobe', ['-v', 'error', '-show_entries', entries,
    '-of', 'default=nw=1:nk=1', video], { encoding: 'utf8' }).trim();
  console.log(`ffprobe: format duration ${probe('format=duration')} s, streams ` +
    `${probe('stream=duration').split('\n').join(' and ')} s`);
  const counted = spawnSync('ffmpeg', ['-v', 'error', '-stats', '-i', video, '-map', '0:v',
    '-fps_mode', 'cfr', '-r', '1193182/19912', '-f', 'null', '-'], { encoding: 'utf8' });
  const frames = Number(/frame=\s*(\d+)/.exec(counted.stderr.split('\r').pop())?.[1]);
  report(frames === frameFiles.length,
    `ffmpeg -fps_mode cfr -r 1193182/19912: ${frames} frames, the show ${frameFiles.length}`);
  for (const seek of seeks) {
    const rgb = execFileSync('ffmpeg', ['-v', 'error', '-ss', String(seek.timeS), '-i', video,
      '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'], { maxBuffer: 1 << 26 });
    checkPicture('ffmpeg -ss', seek, rgb, size.width, size.height, 3);
  }
}

function mpvChecks() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-mpv-'));
  for (const seek of seeks) {
    const out = path.join(work, String(seek.index));
    spawnSync('mpv', ['--no-config', '--really-quiet', '--ao=null', '--vo=image',
      '--vo-image-format=png', `--vo-image-outdir=${out}`, `--start=${seek.timeS}`,
      '--frames=1', video]);
    const shots = fs.existsSync(out) ? fs.readdirSync(out) : [];
    if (shots.length === 0) {
      report(false, `mpv --start=${seek.timeS}: no picture`);
      continue;
    }
    const png = readPng(path.join(out, shots[0]));
    checkPicture('mpv --start', seek, png.pixels, png.width, png.height, 4);
  }
  fs.rmSync(work, { recursive: true, force: true });
  const played = spawnSync('mpv', ['--no-config', '--ao=null', '--vo=null', '--untimed',
    '--msg-level=all=warn', video], { encoding: 'utf8' });
  const complaints = (played.stdout + played.stderr).trim();
  report(played.status === 0 && complaints === '',
    `mpv --untimed to the end: exit ${played.status}${complaints ? `, said: ${complaints}` : ''}`);
}

// The page that shows the video, which is served beside it with byte ranges.
const videoPage = '<!doctype html><video id="v" src="video.mp4" muted preload="auto"></video>';

async function chromiumChecks() {
  const server = await servePage(videoPage, { file: video, at: '/video.mp4' });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zkv-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.ZKV_CHROMIUM || '/usr/bin/chromium', headless: true,
    userDataDir: profile, args: ['--disable-gpu', '--no-first-run', '--no-sandbox',
      '--autoplay-policy=no-user-gesture-required'],
  });
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(server.url);
    const meta = await page.evaluate(() => new Promise((resolve, reject) => {
      const v = document.getElementById('v');
      const done = () => resolve({ width: v.videoWidth, height: v.videoHeight, durationS: v.duration });
      if (v.readyState >= 1) done();
      v.onloadedmetadata = done;
      v.onerror = () => reject(new Error(`media error ${v.error && v.error.code}`));
    }));
    console.log(`chromium: ${meta.width}x${meta.height}, ${meta.durationS} s`);
    for (const seek of seeks) {
      const rgba = await page.evaluate((timeS) => new Promise((resolve) => {
        const v = document.getElementById('v');
        v.onseeked = () => {
          const canvas = document.createElement('canvas');
          canvas.width = v.videoWidth;
          canvas.height = v.videoHeight;
          const context = canvas.getContext('2d');
          context.drawImage(v, 0, 0);
          resolve(Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data));
        };
        v.currentTime = timeS;
      }), seek.timeS);
      checkPicture('chromium seek', seek, rgba, meta.width, meta.height, 4);
    }
    const played = await page.evaluate(() => new Promise((resolve) => {
      const v = document.getElementById('v');
      v.currentTime = 0;
      v.playbackRate = 16;
      v.onended = () => resolve({ ended: true, atS: v.currentTime, error: v.error && v.error.code });
      v.onerror = () => resolve({ ended: false, atS: v.currentTime, error: v.error && v.error.code });
      v.play();
    }));
    report(played.ended && !played.error && errors.length === 0 &&
      Math.abs(played.atS - meta.durationS) < 0.05,
      `chromium played to the end (16x): ended at ${played.atS} s of ${meta.durationS}` +
      `${played.error ? `, media error ${played.error}` : ''}${errors.length ? `, ${errors}` : ''}`);
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

(async () => {
  const [width, height] = execFileSync('ffprobe', ['-v', 'error', '-select_streams', 'v',
    '-show_entries', 'stream=width,height', '-of', 'csv=p=0', video], { encoding: 'utf8' })
    .trim().split(',').map(Number);
  ffmpegChecks({ width, height });
  mpvChecks();
  await chromiumChecks();
  console.log(failures === 0 ? 'all ok' : `${failures} check(s) failed`);
  process.exit(failures === 0 ? 0 : 1);
})().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
