// tmux for the Node drivers of the tests: a command that fails stops the test, since its empty
// output would pass for an empty screen.
import { spawnSync } from 'node:child_process';

export function tmux(socket, ...args) {
  const result = spawnSync('tmux', ['-L', socket, ...args], { encoding: 'utf8' });
  if (result.status !== 0 || result.stderr) {
    throw new Error(`tmux ${args.join(' ')}: ${result.stderr || result.error || `status ${result.status}`}`);
  }
  return result;
}

// Ends a tmux server, if it still runs.
export function stopTmux(socket) {
  spawnSync('tmux', ['-L', socket, 'kill-server'], { stdio: 'ignore' });
}
