// SPDX-License-Identifier: GPL-2.0-or-later
// The share dialog, fetched the first time it is opened: the link to the moment on show, and an
// <iframe> snippet that puts the show, from that moment, into another page. Each has a copy
// button; where the page may not write the clipboard (an address that is not secure, a frame
// not allowed to), the text stands selected for the reader to copy.

// A 4:3 frame: the picture fills it, and its controls take one row.
const embedWidth = 640;
const embedHeight = 480;

const attribute = (text) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

// The snippet for a link: the moment it names, playing once clicked (never the pause or the
// debug overlay of the link).
export function snippetOf(link) {
  const url = new URL(link);
  url.hash = url.hash.replace(/^#/, '').split('&').filter((part) => part.startsWith('t=')).join('&');
  return `<iframe src="${attribute(url.href)}" width="${embedWidth}" height="${embedHeight}" ` +
    `title="ZU KLOMB VRANT" allow="autoplay; fullscreen" allowfullscreen style="border:0"></iframe>`;
}

let dialog = null;

function field(id, label, multiline) {
  const row = document.createElement('p');
  const name = document.createElement('label');
  name.htmlFor = id;
  name.textContent = label;
  const text = document.createElement(multiline ? 'textarea' : 'input');
  text.id = id;
  text.readOnly = true;
  text.spellcheck = false;
  if (multiline) text.rows = 4;
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.textContent = 'copy';
  copy.setAttribute('aria-label', `copy the ${label.toLowerCase()}`);
  copy.addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(text.value);
      copy.textContent = 'copied';
    } catch {
      text.focus();
      text.select();
      copy.textContent = 'press Ctrl+C';
    }
    setTimeout(() => { copy.textContent = 'copy'; }, 2000);
  });
  row.append(name, text, copy);
  return row;
}

function build() {
  dialog = document.createElement('dialog');
  dialog.id = 'share-dialog';
  dialog.setAttribute('aria-labelledby', 'share-title');
  const title = document.createElement('h2');
  title.id = 'share-title';
  title.textContent = 'Share this moment';
  const close = document.createElement('form');
  close.method = 'dialog';
  close.innerHTML = '<button type="submit">close</button>';
  dialog.append(title, field('share-link', 'Link', false), field('share-embed', 'Embed code', true), close);
  document.querySelector('main').append(dialog);
}

// Opens the dialog with the link to the moment on show; onClose runs when it closes.
export function openShare(link, onClose) {
  if (!dialog) build();
  dialog.querySelector('#share-link').value = link;
  dialog.querySelector('#share-embed').value = snippetOf(link);
  dialog.onclose = onClose;
  dialog.showModal();
}
