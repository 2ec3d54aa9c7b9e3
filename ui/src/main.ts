import './styles/app.css';
import { mount } from 'svelte';
import App from './shell/App.svelte';
import { connectBackendEvents } from './state/bridge';

connectBackendEvents(window);

// The form around the application exists only to switch autofill and spell-checking off for every
// field; Enter in a field must never submit it or reload the page.
document.getElementById('grix-root-form')?.addEventListener('submit', (event) => event.preventDefault());

const target = document.getElementById('app');
if (!target) throw new Error('The page document has no #app element');
mount(App, { target });
