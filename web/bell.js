// The bell: a flash of the screen's frame and, when the sound is on, a short tone. What it did
// is counted on the page: a flash lasts only a moment, which a test or a slow machine may
// look at too late.
import { storedSwitch, storeSwitch } from './switches.js';

const kBellFlashMs = 150;
const kSoundKey = 'console.sound';

function count(what) {
  document.body.dataset[what] = String(Number(document.body.dataset[what] ?? 0) + 1);
}

export class Bell {
  constructor(frame, soundSwitch) {
    this.frame = frame;
    this.sound = storedSwitch(kSoundKey, true);
    this.context = null;
    this.ringing = false;
    if (soundSwitch) {
      soundSwitch.checked = this.sound;
      soundSwitch.addEventListener('change', () => {
        this.sound = soundSwitch.checked;
        storeSwitch(kSoundKey, this.sound);
      });
    }
  }
  ring() {
    count('bells');
    if (this.ringing) return;  // a burst of refusals (a long paste) is one flash
    this.ringing = true;
    count('flashes');
    this.frame.classList.add('bell');
    setTimeout(() => {
      this.frame.classList.remove('bell');
      this.ringing = false;
    }, kBellFlashMs);
    if (this.sound) this.tone();
  }
  tone() {
    count('tones');
    try {
      this.context ??= new AudioContext();
      const oscillator = this.context.createOscillator();
      const gain = this.context.createGain();
      oscillator.frequency.value = 880;
      gain.gain.value = 0.08;
      oscillator.connect(gain).connect(this.context.destination);
      oscillator.start();
      oscillator.stop(this.context.currentTime + 0.08);
    } catch (e) {
      // No audio here: the flash still shows.
    }
  }
}
