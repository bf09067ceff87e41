// The header's trail: service, tab and the resources a console page names.
// The page shell feeds it every URL; consoles call setResource(s)/addResource.
import { untrack } from 'svelte';
import { pathSegments, serviceEntry } from '../services/serviceTable';

export interface Crumb {
  label: string;
  href: string;
}

export interface BreadcrumbResource {
  /** Percent-decoded on entry. */
  name: string;
  /** Where the crumb leads, if anywhere. */
  href?: string;
  /** The crumb stays while the path begins with this text. */
  path: string;
}

export interface ResourceInput {
  name: string;
  href?: string;
  path?: string;
}

/** The title of the page for a trail: its labels joined, or the product name. */
export function breadcrumbTitle(parts: readonly Crumb[]): string {
  return parts.length === 0 ? 'Pellmoran for AWS' : parts.map((p) => p.label).join(' > ');
}

function decodeName(name: string): string {
  try {
    return decodeURIComponent(name);
  } catch {
    return name;
  }
}

const sameCrumb = (a: Crumb, b: Crumb) => a.label === b.label && a.href === b.href;
const EMPTY: Crumb = { label: '', href: '' };

export class BreadcrumbStore {
  service = $state.raw<Crumb>(EMPTY);
  subservice = $state.raw<Crumb>(EMPTY);
  currentPath = $state('');
  resources = $state.raw<BreadcrumbResource[]>([]);

  /** The trail the header shows. */
  readonly parts: Crumb[] = $derived.by(() => {
    const out: Crumb[] = [];
    if (this.service.label !== '') out.push(this.service);
    const tab = this.subservice.label;
    if (tab !== '' && tab !== this.service.label) out.push(this.subservice);
    for (const r of this.resources) {
      if (r.name !== '' && r.name !== tab) out.push({ label: r.name, href: r.href ?? '' });
    }
    return out;
  });

  /** The title text: the trail's labels joined with " > ". */
  get title(): string {
    return breadcrumbTitle(this.parts);
  }

  /** Called by the page shell on every page change. */
  updateFromUrl(path: string): void {
    untrack(() => this.#update(path));
  }

  #update(path: string): void {
    if (path === this.currentPath) return;
    this.currentPath = path;

    const [serviceId = '', tabText = ''] = pathSegments(path);
    const entry = serviceEntry(serviceId);
    let service = EMPTY;
    let subservice = EMPTY;
    if (entry) {
      service = { label: entry.label, href: '/' + serviceId };
      const tabs = Object.entries(entry.tabs);
      let tabLabel: string | undefined = Object.hasOwn(entry.tabs, tabText) ? entry.tabs[tabText] : undefined;
      if (tabLabel === undefined && tabText !== '') {
        tabLabel = tabs.find(([id]) => id !== '' && tabText.startsWith(id))?.[1];
      }
      if (tabLabel !== undefined) {
        subservice = { label: tabLabel, href: `/${serviceId}${tabText !== '' ? '/' + tabText : ''}` };
      } else if (Object.hasOwn(entry.tabs, '')) {
        subservice = { label: entry.tabs[''], href: '/' + serviceId };
      }
    }
    if (!sameCrumb(this.service, service)) this.service = service;
    if (!sameCrumb(this.subservice, subservice)) this.subservice = subservice;

    const kept = this.resources.filter((r) => path.startsWith(r.path));
    if (kept.length !== this.resources.length) this.resources = kept;
  }

  #entry(r: ResourceInput): BreadcrumbResource {
    const out: BreadcrumbResource = { name: decodeName(r.name), path: r.path ?? untrack(() => this.currentPath) };
    if (r.href !== undefined) out.href = r.href;
    return out;
  }

  /** The resources become this one entry (an empty name clears the resource crumbs). */
  setResource(name: string, href?: string, path?: string): void {
    this.resources = [this.#entry({ name, href, path })];
  }

  /** The resources become these entries, in order. */
  setResources(list: readonly ResourceInput[]): void {
    this.resources = list.map((r) => this.#entry(r));
  }

  /** Appends one entry, without making the caller depend on the list. */
  addResource(name: string, href?: string, path?: string): void {
    const entry = this.#entry({ name, href, path });
    untrack(() => {
      this.resources = [...this.resources, entry];
    });
  }
}

/** The one trail of the page. */
export const breadcrumbStore = new BreadcrumbStore();
