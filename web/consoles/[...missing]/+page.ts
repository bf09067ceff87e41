import { error } from '@sveltejs/kit';

// A path no page serves answers the error page in place. Without this route the
// router would hand the address to a full page load, which restarts the page
// and signs in again.
export function load(): never {
  console.error('404 Not Found');
  error(404, 'Not Found');
}
