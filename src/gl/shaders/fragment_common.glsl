// Shared by the fragment stages of the lit, reflection and terrain programs.
uniform sampler2D tex;
uniform sampler2D nmap;
uniform sampler2D smap;
uniform mat3 envmat;

varying vec3 normal;
varying vec3 tangent;
varying vec3 viewer;
varying vec3 light;
varying vec4 diffuse;
varying vec4 ambient;
varying vec4 color;

// Ambient plus diffuse (scaled by shade) times the texture, plus specular.
vec4 lit_colour(vec3 n, float shade, vec3 specular, float exponent)
{
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = vec4(ambient.rgb + diffuse.rgb * ndl * shade, ambient.a);
    colour *= texture2D(tex, gl_TexCoord[0].st);
    colour.rgb += specular * pow(rdl, exponent);
    return colour;
}

// Exponential fog on the fragment's depth z / w.
vec4 fogged(vec4 colour)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
    return colour;
}

// The normal of the normal map in the tangent frame of the surface.
vec3 mapped_normal()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    return normalize(mat3(t, b, n) * m);
}

// The angular environment map: straight up at the centre, straight down on
// the circle of radius 0.5.
vec4 reflection_colour(vec3 n)
{
    vec3 v = normalize(envmat * reflect(viewer, n));
    vec2 st = normalize(v.xz) * acos(v.y) * 0.15915494309189535 + 0.5;
    return texture2D(tex, st) * color;
}
