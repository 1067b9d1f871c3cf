// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the address a built site will be served from into its link preview: the preview's
// picture by its whole address (og:image, as link previews want it), the page's own (og:url),
// and an oEmbed file with its discovery link, which gives sites that embed by oEmbed the
// <iframe> of the show from its start. The file is the same for every link to the page: a
// link's #t= never reaches a server.
//
//   node scripts/web-base-url.js SITE BASE_URL
'use strict';
const fs = require('fs');
const path = require('path');

const [site, baseText] = process.argv.slice(2);
let base;
try {
  base = new URL(baseText);
  if (!['http:', 'https:'].includes(base.protocol) || base.search || base.hash) throw new Error();
} catch {
  console.error(`web-base-url.js: ${baseText}: not an http or https address (without ? or #)`);
  process.exit(2);
}
if (!base.pathname.endsWith('/')) base.pathname += '/';
const at = (name) => new URL(name, base).href;
const attribute = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

const page = path.join(site, 'index.html');
let html = fs.readFileSync(page, 'utf8');
const preview = 'content="zuklombvrant-preview.png"';
if (!html.includes(preview)) {
  console.error(`web-base-url.js: ${page}: no og:image to complete`);
  process.exit(1);
}
html = html.replace(preview, `content="${attribute(at('zuklombvrant-preview.png'))}"`).replace('</title>',
  `</title>\n<meta property="og:url" content="${attribute(base.href)}">\n` +
  `<link rel="alternate" type="application/json+oembed" href="${attribute(at('oembed.json'))}" title="ZU KLOMB VRANT">`);
fs.writeFileSync(`${page}.tmp`, html);
fs.renameSync(`${page}.tmp`, page);

const width = 640, height = 480;
const oembed = {
  version: '1.0', type: 'rich', title: 'ZU KLOMB VRANT', provider_name: 'ZU KLOMB VRANT',
  provider_url: base.href, width, height,
  html: `<iframe src="${attribute(base.href)}" width="${width}" height="${height}" title="ZU KLOMB VRANT" ` +
    'allow="autoplay; fullscreen" allowfullscreen style="border:0"></iframe>',
  thumbnail_url: at('zuklombvrant-preview.png'), thumbnail_width: 1600, thumbnail_height: 1200,
};
fs.writeFileSync(path.join(site, 'oembed.json'), `${JSON.stringify(oembed, null, 1)}\n`);
