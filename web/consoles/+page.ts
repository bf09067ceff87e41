// The start page is drawn when the program is built: the first answer of the
// web view already holds the sign-in screen, which the page's code then takes
// over (hydrates) instead of drawing it anew. Every other route renders in the
// web view only.
export const ssr = true;
export const prerender = true;
