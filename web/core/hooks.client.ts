import type { ClientInit, HandleClientError } from '@sveltejs/kit';
import { askStartupAnswers } from './layout/startup';

// Anything thrown that is not a deliberate error() becomes a plain 500 page;
// the original failure goes to the console for whoever is debugging.
export const handleError: HandleClientError = ({ error, status, message }) => {
  if (status === 404) {
    console.error('404 Not Found');
    return { message: 'Not Found' };
  }
  console.error(`${status} ${message}`, error);
  return { message: 'Internal Error' };
};

// Before the first page's code loads: the answers start-up needs are on their way.
export const init: ClientInit = () => {
  askStartupAnswers();
};
