// Unlock to an interactive workspace with 5,000 notes and a saved index, in Chromium through the test
// host: from the click on "Unlock Vault" until the list shows the notes and the search answers.
import { it } from 'vitest';
import { body, openApp, PASSWORD } from '../e2e/fixture';

it('unlock to an interactive workspace with 5,000 notes', async () => {
  const app = await openApp();
  const { page } = app;
  await app.command('create_vault', { password: PASSWORD });
  await app.command('unlock_vault', { password: PASSWORD });
  await app.command('generate_recovery_key');
  const text = 'lorem ipsum dolor sit amet '.repeat(20);
  for (let i = 0; i < 5000; i++) {
    await app.command('create_note', { title: `Note ${i}`, body: body(`${text} marker${i}`) });
  }
  const entries = await app.command<unknown[]>('build_search_index');
  await app.command('save_search_index', { data: JSON.stringify(entries) });
  await app.command('lock_vault');
  const times: number[] = [];
  for (let round = 0; round < 3; round++) {
    await page.reload();
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    const start = Date.now();
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await page.getByLabel('Search notes and tags').fill('marker4321');
    await page.getByRole('button', { name: 'Note 4321' }).waitFor();
    times.push(Date.now() - start);
    await app.command('lock_vault');
  }
  times.sort((a, b) => a - b);
  console.log(`unlock -> workspace with 5,000 notes answering a body search: median ${times[1]} ms (${times.join(', ')} ms; includes the key derivation and the 380 ms unlock animation)`);
  await page.reload();
  await app.close();
});
