// A stand-in for SvelteKit's `$app/state` and `$app/navigation` in component
// tests: `goto` moves the fake page, which is observable like the real one.
export const page = $state<{ url: URL; params: Record<string, string>; status: number; error: { message: string } | null }>({
  url: new URL('http://localhost/'),
  params: {},
  status: 200,
  error: null
});

export const visited: string[] = [];

export async function goto(target: string): Promise<void> {
  visited.push(target);
  page.url = new URL(target, page.url);
}

export function afterNavigate(): void {}

export function resetPage(path = '/'): void {
  visited.length = 0;
  page.url = new URL(path, 'http://localhost/');
  page.params = {};
}
