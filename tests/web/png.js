// SPDX-License-Identifier: GPL-2.0-or-later
// Reads PNGs back: the headless --frames files into their 64000 colour indices (indexed
// colour, two bits per pixel), and the browser's screenshots into RGBA. Only what those use:
// no interlacing, depths up to 8.
'use strict';
const fs = require('fs');
const zlib = require('zlib');

function readPng(source) {
  const data = Buffer.isBuffer(source) ? source : fs.readFileSync(source);
  const path = Buffer.isBuffer(source) ? 'the screenshot' : source;
  let offset = 8;
  let width = 0, height = 0, depth = 0, colourType = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('latin1', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      colourType = body[9];
      if (body[12] !== 0 || depth > 8) throw new Error(`${path}: an interlaced or 16-bit PNG`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colourType];
  const stride = Math.ceil((width * depth * channels) / 8);
  const bpp = Math.max(1, (depth * channels) / 8);  // filters work on whole bytes
  const pixels = new Uint8Array(colourType === 3 ? width * height : width * height * 4);
  let previous = new Uint8Array(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Uint8Array.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      if (filter === 1) line[i] = (line[i] + a) & 255;
      else if (filter === 2) line[i] = (line[i] + b) & 255;
      else if (filter === 3) line[i] = (line[i] + ((a + b) >> 1)) & 255;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        line[i] = (line[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 255;
      }
    }
    if (colourType === 3) {
      const perByte = 8 / depth;
      for (let x = 0; x < width; x++) {
        const byte = line[Math.floor(x / perByte)];
        const shift = 8 - depth * ((x % perByte) + 1);
        pixels[y * width + x] = (byte >> shift) & ((1 << depth) - 1);
      }
    } else if (colourType === 2 || colourType === 6) {
      for (let x = 0; x < width; x++) {
        for (let c = 0; c < 3; c++) pixels[(y * width + x) * 4 + c] = line[x * channels + c];
        pixels[(y * width + x) * 4 + 3] = colourType === 6 ? line[x * 4 + 3] : 255;
      }
    } else {
      throw new Error(`${path}: colour type ${colourType} is not read here`);
    }
    previous = line;
  }
  return { width, height, pixels };
}

module.exports = { readPng };
