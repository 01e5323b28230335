// Offline and installable: the service worker keeps every file of the site, so after one
// visit every program starts and restarts without a network. A page opened from a file
// cannot run the programs (a browser loads no WebAssembly from file://): it says so.

export const kServeMessage =
  'Diese Seite muss über einen Webserver geöffnet werden, nicht als Datei: der Browser lädt ' +
  'die Programme sonst nicht. Im Projektordner startet „./run web“ einen; jeder andere ' +
  'statische Webserver für den Ordner build-web/site tut es auch.';

export function openedAsFile() {
  return window.location.protocol === 'file:';
}

const kNoOfflineCopy =
  'Hinweis: Die Kopie für die Nutzung ohne Netz konnte nicht angelegt werden (zu wenig ' +
  'Speicher, oder der Browser erlaubt es hier nicht). Die Programme laufen, brauchen aber ' +
  'das Netz.';

// The site still works online when the offline copy cannot be made: the page says so,
// quietly, instead of promising offline use.
function sayNoOfflineCopy(why) {
  console.warn(`service worker: ${why}`);
  if (document.getElementById('offline-note')) return;
  const note = document.createElement('p');
  note.id = 'offline-note';
  note.className = 'hint';
  note.setAttribute('role', 'status');
  note.textContent = kNoOfflineCopy;
  document.querySelector('main')?.append(note);
  document.body.dataset.offline = 'unavailable';
}

function registerServiceWorker() {
  if (openedAsFile() || !('serviceWorker' in navigator)) return;
  navigator.serviceWorker.register('service-worker.js').then((registration) => {
    // A worker that cannot fill its cache (the storage quota) ends as redundant.
    const worker = registration.installing;
    worker?.addEventListener('statechange', () => {
      if (worker.state === 'redundant' && !registration.active) sayNoOfflineCopy('the offline copy failed');
    });
  }, (error) => sayNoOfflineCopy(error.message));
}

// The start page has no program of its own to say it: it shows the message here.
function explainFileOnStartPage() {
  const panel = document.getElementById('problem');
  if (!openedAsFile() || document.body.dataset.program || !panel) return;
  panel.querySelector('.text').textContent = kServeMessage;
  panel.hidden = false;
}

// Once the page has loaded: the offline copy's downloads and digests never compete with
// the page's own first load.
if (document.readyState === 'complete') registerServiceWorker();
else window.addEventListener('load', registerServiceWorker, { once: true });
explainFileOnStartPage();
