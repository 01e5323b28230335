#!/usr/bin/env python3
"""listen.py BIN_DIR SITE_DIR WORK_DIR: a real screen reader listening to a game of guess.

Runs inside a D-Bus session of its own (check_screen_reader.sh). On an X server of its own,
Orca speaks through speech-dispatcher, whose only voice is a script that writes every
utterance into speech.log with its time, then waits as long as espeak-ng would take to say
it, then writes its end: an utterance cut off by the next one has no END line. The driver
writes the keys it types into the same log, so keys and speech are one timeline.

One game is played at a user's pace on the page in Chromium and in gnome-terminal. Then,
for each, every line the game shows must have been said once and in order, and the end
(the page's closing words; in the terminal the shell's prompt) after the program's last
words: over what the voice began, and over what it said to the end.
"""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

# A user's pace: a key every 300 ms; after Enter the user waits for the answer and then until
# the voice has been quiet this long.
kKeyPause_s = 0.3
kQuiet_s = 1.5
# Bounds that end a run whose screen reader or program never answers; they time nothing.
kStartBound_s = 180
kAnswerBound_s = 90
kQuietBound_s = 30

# The game: the keys a user types and the lines the answer shows, without what the user
# typed. Up is refused (the bell); x is no number; 9 is the secret the program draws. The
# screen is full from the fourth answer on, so the last answers come with a scroll.
kQuestion = 'WELCHE ZAHL ZWISCHEN 1 UND 50 HABE ICH GEZOGEN?'
kGame = [
    ([], ['G E H E I M Z A H L   E R R A T E N', 'BIST DU FÜR EIN KLEINES SPIELCHEN BEREIT? (J/N)', 'J/N?']),
    (['Up', 'J', 'Return'], ['DAS IST GUT!', 'ICH WERDE JETZT EINE GEHEIMZAHL ZIEHEN UND DU MUSST SIE ERRATEN!',
                             kQuestion]),
    (['2', '5', 'Return'], ['DIE EINGEGEBENE ZAHL IST ZU GROSS', kQuestion]),
    (['5', 'Return'], ['DIE EINGEGEBENE ZAHL IST ZU KLEIN', kQuestion]),
    (['6', '0', 'Return'], ['EINE ZAHL ZWISCHEN 1 UND 50 HABE ICH GESAGT!', kQuestion]),
    (['x', 'Return'], ['?Redo from start', kQuestion]),
    (['9', 'Return'], ['SEHR GUT! G E W O N N E N !  DU BENÖTIGTEST 4 VERSUCHE',
                       'MÖCHTEST DU EIN WEITERES SPIEL? (J/N)?']),
    (['N', 'Return'], ['DAS SPIEL IST DAMIT BEENDET!']),
]
# What says that the program has ended.
kPageEnd = 'guess ist beendet (Status 0).'
kPrompt = 'bereit$'

bin_dir, site_dir, work = (Path(a).resolve() for a in sys.argv[1:4])
root = Path(__file__).resolve().parents[2]
speech_log = work / 'speech.log'
started = []


# --- Processes -------------------------------------------------------------------------------
def start(command, log_name, **options):
    log = open(work / log_name, 'ab')
    options.setdefault('stdout', log)
    process = subprocess.Popen(command, stderr=log, start_new_session=True, **options)
    started.append(process)
    return process


def stop(process):
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def wait_until(condition, bound_s):
    """Looks every 50 ms; false after BOUND_S seconds."""
    deadline = time.monotonic() + bound_s
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


def start_x_server():
    """An X server of this run's own: the accessibility bus leaves its address on the
    server's root window, where an X server of an earlier run would give Orca a dead one."""
    read_end, write_end = os.pipe()
    start(['Xvfb', '-displayfd', str(write_end), '-screen', '0', '1280x1024x24', '-nolisten', 'tcp', '-noreset'],
          'xvfb.log', pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as display:
        number = display.readline().strip()
    if not number:
        sys.exit('FAIL: Xvfb did not start: ' + (work / 'xvfb.log').read_text()[-500:])
    os.environ['DISPLAY'] = f':{number}'
    # The services D-Bus starts (gnome-terminal-server, the accessibility bus) need it too.
    subprocess.run(['dbus-update-activation-environment', 'DISPLAY'], check=True)


def start_speech():
    """speech-dispatcher with one output module, the capture script."""
    config = work / 'speechd'
    (config / 'modules').mkdir(parents=True, exist_ok=True)
    capture = work / 'capture.sh'
    capture.write_text(f'''#!/bin/bash
# capture TEXT LANGUAGE: one utterance, as long as espeak-ng would take to say it.
log={speech_log}
text=${{1//$'\\n'/ }}
printf '%s SAY %s\\n' "$(date +%s.%N)" "$text" >>"$log"
wav=$(mktemp --suffix=.wav)
espeak-ng -v "${{2:-en}}" -w "$wav" -- "$1" 2>/dev/null
bytes=$(stat -c %s "$wav")
rm -f "$wav"
# 22050 samples of 16 bits a second, after a header of 44 bytes.
sleep "$(awk -v b="$bytes" 'BEGIN {{ printf "%.3f", (b - 44) / 44100 }}')"
printf '%s END %s\\n' "$(date +%s.%N)" "$text" >>"$log"
''')
    capture.chmod(0o755)
    # One message is one utterance: the generic module would split it at 300 characters.
    (config / 'modules' / 'capture.conf').write_text(f'''GenericExecuteSynth "{capture} \\'$DATA\\' \\'$LANGUAGE\\'"
GenericMaxChunkLength 100000
GenericLanguage "en" "en" "utf-8"
GenericLanguage "de" "de" "utf-8"
AddVoice "en" "MALE1" "en"
AddVoice "de" "MALE1" "de"
''')
    (config / 'speechd.conf').write_text(f'''LogLevel 3
LogDir "{work / 'speechd-log'}"
AudioOutputMethod "alsa"
AddModule "capture" "sd_generic" "capture.conf"
DefaultModule capture
DefaultLanguage "en"
''')
    # There is no sound card, and speech-dispatcher starts no module without an audio output.
    (Path(os.environ['HOME']) / '.asoundrc').write_text('pcm.!default { type null }\n')
    start(['speech-dispatcher', '-C', str(config), '-s', '-t', '0'], 'speech-dispatcher.log')


def start_screen_reader():
    start(['openbox'], 'openbox.log')
    for schema, key in (('org.gnome.desktop.interface', 'toolkit-accessibility'),
                        ('org.gnome.desktop.a11y.applications', 'screen-reader-enabled')):
        subprocess.run(['gsettings', 'set', schema, key, 'true'], check=True)
    start_speech()
    # Orca with its default settings, kept in the run's folder.
    start(['orca', '-u', str(work / 'orca-settings'), f'--debug-file={work / "orca-debug.log"}'], 'orca.log')
    if not wait_until(lambda: said_since(0), kStartBound_s):
        sys.exit('FAIL: Orca said nothing: ' + (work / 'orca.log').read_text()[-500:])


# --- The log ---------------------------------------------------------------------------------
def note(line):
    with open(speech_log, 'a', encoding='utf-8') as log:
        log.write(f'{time.time():.3f} {line}\n')


def log_lines():
    return speech_log.read_text(encoding='utf-8').splitlines()


def said_since(mark, *, to_the_end=False):
    """The utterances the voice began (or, TO_THE_END, said in full) since the log's line
    MARK, in order."""
    events = [line.split(' ', 2) + [''] for line in log_lines()[mark:]]
    said = []
    for n, (_, what, text, *_) in enumerate(events):
        if what != 'SAY':
            continue
        # The voice says one utterance at a time: its END, if any, comes before the next SAY.
        ended = next((e[1] == 'END' for e in events[n + 1:] if e[1] in ('SAY', 'END')), False)
        if ended or not to_the_end:
            said.append(text)
    return said


def squeezed(text):
    return ' '.join(text.split())


def in_order(lines, utterances):
    """How many of LINES, from the first, stand in UTTERANCES in this order (an utterance
    may hold several)."""
    stream = ' | '.join(squeezed(u) for u in utterances)
    at = 0
    for count, line in enumerate(lines):
        at = stream.find(squeezed(line), at)
        if at < 0:
            return count
        at += len(squeezed(line))
    return len(lines)


def voice_quiet_for(seconds):
    busy = subprocess.run(['pgrep', '-f', str(work / 'capture.sh')], stdout=subprocess.DEVNULL).returncode == 0
    return not busy and time.time() - speech_log.stat().st_mtime >= seconds


# --- A session -------------------------------------------------------------------------------
def play(name, game):
    """Types GAME at a user's pace; each answer is awaited until its lines have been
    begun, then until the voice is quiet."""
    for keys, lines in game:
        mark = len(log_lines())
        for key in keys:
            note(f'KEY {key}')
            subprocess.run(['xdotool', 'key', key], check=True)
            time.sleep(kKeyPause_s)
        if not wait_until(lambda: in_order(lines, said_since(mark)) == len(lines), kAnswerBound_s):
            print(f'   {name}: not heard after {"+".join(keys) or "the start"}: {lines}')
        wait_until(lambda: voice_quiet_for(kQuiet_s), kQuietBound_s)


def timeline(mark):
    """The session's log, in seconds from its opening."""
    lines = log_lines()[mark:]
    opened = float(lines[0].split(' ', 1)[0])
    return '\n'.join(f'{float(t) - opened:8.2f} {rest}' for t, rest in (line.split(' ', 1) for line in lines))


def judge(name, mark, end):
    """The failures of the session that starts at the log's line MARK."""
    shown = [line for _, lines in kGame for line in lines] + [end]
    failures = []
    for heard, utterances in (('begun', said_since(mark)), ('said in full', said_since(mark, to_the_end=True))):
        stream = ' | '.join(squeezed(u) for u in utterances)
        count = in_order(shown, utterances)
        if count < len(shown):
            failures.append(f'{name}: of the lines {heard}, the first {count} of {len(shown)} in order; '
                            f'then not: "{shown[count]}"')
        for line in dict.fromkeys(shown):
            times_said, times_shown = stream.count(squeezed(line)), shown.count(line)
            if times_said != times_shown:
                failures.append(f'{name}: "{line}" {heard} {times_said} times, shown {times_shown}')
    return failures


def main():
    work.mkdir(parents=True, exist_ok=True)
    speech_log.touch()
    start_x_server()
    start_screen_reader()
    failures = []

    # The page, served from 127.0.0.1.
    server = start(['node', str(root / 'web/serve.mjs'), str(site_dir), '0'], 'server.log', stdout=subprocess.PIPE)
    url = server.stdout.readline().decode().strip()
    print('-- guess on the page, in Chromium')
    mark = len(log_lines())
    note('OPEN the page')
    browser = start(['chromium', '--no-sandbox', '--force-renderer-accessibility',
                     f'--user-data-dir={work / "chromium"}', '--no-first-run', '--no-default-browser-check',
                     '--lang=de-DE', '--disable-features=Translate,MediaRouter',
                     f'{url}guess.html'], 'chromium.log')
    play('page', kGame)
    # The page's closing words come after the last screen.
    wait_until(lambda: kPageEnd in ' '.join(said_since(mark)), kAnswerBound_s)
    wait_until(lambda: voice_quiet_for(kQuiet_s), kQuietBound_s)
    stop(browser)
    (work / 'timeline-page.txt').write_text(timeline(mark) + '\n')
    failures += judge('page', mark, kPageEnd)

    # The terminal: bash at a prompt of its own, where the user types the program's name.
    print('-- guess in gnome-terminal')
    rc = work / 'bashrc'
    rc.write_text(f"PS1='{kPrompt} '\nPATH={bin_dir}:$PATH\n")
    mark = len(log_lines())
    note('OPEN the terminal')
    terminal = start(['gnome-terminal', '--wait', '--geometry=80x25', '--', 'bash', '--rcfile', str(rc), '-i'],
                     'gnome-terminal.log')
    if not wait_until(lambda: in_order([kPrompt], said_since(mark)) == 1, kStartBound_s):
        failures.append('terminal: the shell\'s prompt was not said')
    wait_until(lambda: voice_quiet_for(kQuiet_s), kQuietBound_s)
    shell_mark = len(log_lines())
    play('terminal', [(list('guess') + ['Return'], kGame[0][1])] + kGame[1:])
    wait_until(lambda: in_order([kGame[-1][1][-1], kPrompt], said_since(shell_mark)) == 2, kAnswerBound_s)
    wait_until(lambda: voice_quiet_for(kQuiet_s), kQuietBound_s)
    stop(terminal)
    (work / 'timeline-terminal.txt').write_text(timeline(mark) + '\n')
    failures += judge('terminal', shell_mark, kPrompt)

    return failures


try:
    failures = main()
finally:
    for process in reversed(started):
        stop(process)
if failures:
    for name in ('page', 'terminal'):
        timeline_file = work / f'timeline-{name}.txt'
        if timeline_file.exists():
            print(f'-- what was said, {name} (s from its opening):\n{timeline_file.read_text()}')
    sys.exit('\n'.join(f'FAIL: {failure}' for failure in failures))
print('every line of the game said once and in order, the end after the last words: on the page and in '
      'gnome-terminal')
