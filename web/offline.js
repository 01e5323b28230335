// Offline and installable: the service worker keeps every file of the site, so after one
// visit every program starts and restarts without a network. A page opened from a file
// cannot run the programs (a browser loads no WebAssembly from file://): it says so.
'use strict';

const kServeMessage =
  'Diese Seite muss über einen Webserver geöffnet werden, nicht als Datei: der Browser lädt ' +
  'die Programme sonst nicht. Im Projektordner startet „./run web“ einen; jeder andere ' +
  'statische Webserver für den Ordner build-web/site tut es auch.';

function openedAsFile() {
  return window.location.protocol === 'file:';
}

function registerServiceWorker() {
  if (openedAsFile() || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('service-worker.js').catch((error) => {
    // The site still works online; only the copy for offline use is missing.
    console.warn(`service worker: ${error.message}`);
  });
}

// The start page has no program of its own to say it: it shows the message here.
function explainFileOnStartPage() {
  const panel = document.getElementById('problem');
  if (!openedAsFile() || document.body.dataset.program || !panel) return;
  panel.querySelector('.text').textContent = kServeMessage;
  panel.hidden = false;
}

registerServiceWorker();
explainFileOnStartPage();
